#pragma once
// The newsgroup selection dialog shown without waiting, over a real news-server set whose home
// folder is a fresh one: the server's list file written by the test, prompts scripted, the
// dialog's two lists read back as their views show them.

#include "ui/UiTestSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/core/DialogRunner.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "tests/search/FakeCoreServices.h"
#include "ui/dialogs/NNTPGroupListModel.h"
#include "ui/dialogs/NNTPGroupSelectDialog.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/UniformRowView.h"

#include <QAbstractItemModel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class GroupSelectFixture : public ::testing::Test
{
protected:
    GroupSelectFixture() { EnsureApp(); }
    ~GroupSelectFixture() override { Close(); }

    std::string ListFile() const { return home.Dir() + "Cache/NNTPNews/" + server + ".groups"; }
    void WriteList(const std::vector<std::string>& names) const
    {
        std::filesystem::create_directories(home.Dir() + "Cache/NNTPNews");
        std::ofstream out(ListFile(), std::ios::binary | std::ios::trunc);
        for (const auto& n : names)
            out << n << "\r\n";
    }

    // Shows the dialog on `selected` as the search's selection.
    CNNTPGroupSelectDialog* Show(const std::vector<std::string>& selected = {})
    {
        Close();
        request = GroupSelectRequest();
        request.set = &set;
        request.server = server;
        request.groups = selected;
        dialog = std::make_unique<CFormDialog>(QString::fromUtf8(request.title));
        page = dialog->AddPage(new CNNTPGroupSelectDialog(request));
        dialog->Start();
        QApplication::processEvents();
        return page;
    }
    void Close()
    {
        if (dialog && dialog->isVisible())
            dialog->End(DialogResult::Cancel);
        dialog.reset();
        page = nullptr;
    }

    static std::vector<std::string> Rows(CUniformRowView* view)
    {
        std::vector<std::string> rows;
        QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(); ++r)
            rows.push_back(model->index(r, 0).data().toString().toStdString());
        return rows;
    }
    // The names of the rows that show the image of a selected group.
    static std::vector<std::string> Marked(CUniformRowView* view)
    {
        std::vector<std::string> rows;
        auto* model = qobject_cast<CNNTPGroupListModel*>(view->model());
        for (int r = 0; model && r < model->rowCount(); ++r)
            if (model->IsMarked(r))
                rows.push_back(model->index(r, 0).data().toString().toStdString());
        return rows;
    }
    static std::string Header(CUniformRowView* view)
    {
        return view->model()->headerData(0, Qt::Horizontal).toString().toStdString();
    }
    // Selects the rows of these names in the view (the others unselected).
    static void Pick(CUniformRowView* view, const std::vector<std::string>& names)
    {
        view->clearSelection();
        QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(); ++r)
            for (const auto& n : names)
                if (model->index(r, 0).data().toString().toStdString() == n)
                    view->selectionModel()->select(model->index(r, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    static void DoubleClick(CUniformRowView* view, const std::string& name)
    {
        QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString().toStdString() == name) {
                view->scrollTo(model->index(r, 0));
                const QPoint at = view->visualRect(model->index(r, 0)).center();
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
                return;
            }
        ADD_FAILURE() << name << " is not shown";
    }
    bool WaitFetched(int ms = 20000) const
    {
        return QTest::qWaitFor([this] { return !page->IsFetching(); }, ms);
    }
    // The fetch the dialog begins as it shows without a list has begun: its note, said before
    // anything else it does, stays said. It may have ended by now too.
    bool WaitFetchBegun(int ms = 20000) const
    {
        return QTest::qWaitFor([this] { return !prompts.Texts().empty(); }, ms);
    }

    TempHome home;
    FakeCoreServices services{home.Dir()};
    FakeCoreServices::Registration registration{&services};
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope{&prompts};
    qs::SettingsStore store{home.Dir() + "settings.db"};
    CNNTPNewsSearchSet set{store};
    std::string server = "127.0.0.1"; // where the scripted servers and INN listen
    GroupSelectRequest request;
    std::unique_ptr<CFormDialog> dialog;
    CNNTPGroupSelectDialog* page = nullptr;
};
