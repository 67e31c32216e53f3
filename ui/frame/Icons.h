#pragma once
// The program's images, drawn here rather than loaded: the toolbar strip (16 images of 16 x 15),
// the tree's node images (14 images of 16 x 13) and the two window icons (the normal one and the
// one that tells of new hits), and the newsgroup selection's images (a group not selected or
// selected, 16 x 16, and the arrows beside its Add and Delete buttons).

#include <QIcon>
#include <QPixmap>

namespace ui_icons {

constexpr int kToolbarImageCount = 16;
constexpr int kTreeImageCount = 14;

QPixmap ToolbarImage(int index);
QPixmap TreeImage(int index);

// The icons shown again and again as states change (a search's node, the window's new-hits
// mark) are painted once and handed out as the same QIcon: an icon painted anew is another entry
// in Qt's pixmap cache every time. UI thread only.
const QIcon& TreeIcon(int index);
const QIcon& WindowIcon(bool newHits);

// 0: a newsgroup that is not selected; 1: a selected one.
QPixmap GroupImage(int index);
// Beside Add (an arrow into the selection) and Delete (an arrow out of it).
QPixmap GroupAddImage();
QPixmap GroupDeleteImage();

} // namespace ui_icons
