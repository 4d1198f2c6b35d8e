#pragma once
// The remembered settings in QSettings: the user's own settings of the application, or an INI
// file of the caller's choosing (the tests give each run its own).

#include <QString>
#include <memory>

#include "ops/SettingsStore.h"

class QSettings;

namespace sorivanta {

class QtSettingsStore : public SettingsStore {
  public:
    // The user's settings of Sorivanta (on Linux ~/.config/Sorivanta/Sorivanta.conf).
    QtSettingsStore();
    // An INI file at iniPath.
    explicit QtSettingsStore(const QString& iniPath);
    ~QtSettingsStore() override;

    RememberedSettings load() override;
    void save(const RememberedSettings& settings) override;

  private:
    std::unique_ptr<QSettings> m_settings;
};

}  // namespace sorivanta
