#pragma once
// The program's images, drawn here rather than loaded: the toolbar strip (16 images of 16 x 15),
// the tree's node images (14 images of 16 x 13) and the two window icons (the normal one and the
// one that tells of new hits).

#include <QIcon>
#include <QPixmap>

namespace ui_icons {

constexpr int kToolbarImageCount = 16;
constexpr int kTreeImageCount = 14;

QPixmap ToolbarImage(int index);
QPixmap TreeImage(int index);
QIcon WindowIcon(bool newHits);

} // namespace ui_icons
