#pragma once
// BfDir: the folder picker with which the OutputFolder is chosen.

#include <QString>

class QWidget;

namespace sorivanta {

// The chosen folder's full path, or an empty text when the user cancels. Only file-system
// folders can be chosen; the dialog opens at initialFolder (none when empty).
QString BrowseFolder(QWidget* owner, const QString& title, const QString& initialFolder = QString());

}  // namespace sorivanta
