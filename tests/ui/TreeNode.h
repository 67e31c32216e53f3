#pragma once
// The main window's tree, searched as the window tests do.

#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlTreeView.h"

#include <QTreeWidgetItemIterator>

// The tree's first node of that kind (and label, when given); null when there is none.
inline QTreeWidgetItem* TreeNode(CMainFrame* frame, int kind, const QString& text = {})
{
    for (QTreeWidgetItemIterator it(frame->TreeView()); *it; ++it)
        if (CTrowlTreeView::KindOf(*it) == kind && (text.isEmpty() || (*it)->text(0) == text))
            return *it;
    return nullptr;
}
