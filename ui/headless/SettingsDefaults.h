#pragma once
// Default texts of the settings dialog, shared by the Qt dialog and the headless run.

#include <string>

#include "ops/WindowOps.h"

namespace sorivanta {

inline std::string defaultSettingsText(SettingsText which) {
    switch (which) {
        case SettingsText::Text1:
            return "24";
        case SettingsText::Text2:
            return "100";
        case SettingsText::Text4:
            return "00";
        case SettingsText::Text5:
            return "A";
        case SettingsText::TxtTempo:
            return "0";
        case SettingsText::TxtBudget:
            return "0";
    }
    return {};
}

}  // namespace sorivanta
