// Tooltips of every kind (a widget's own, a list cell's from its model, a pane cell's text it cuts
// short) wrap within the screen
// when they are long, and show their text whole and as it is, markup characters too.
#include "ui/ShownToolTip.h"
#include "ui/UiTestSupport.h"

#include "ui/forms/NameComboBox.h"
#include "ui/forms/ToolTips.h"
#include "ui/frame/PaneItemDelegate.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A screen of 1,024 x 768, set before the application is made.
const bool kScreen = UseOffscreenScreens("ui/dialogs/walk_screen.json");

// A window holding one widget with a tooltip, and the point to rest the mouse on.
struct Holder
{
    std::unique_ptr<QWidget> window;
    QWidget* target = nullptr;
    QPoint at;
};

Holder BoxWith(const QString& tip)
{
    auto* box = new CNameComboBox;
    Holder h;
    h.window.reset(box);
    box->addItem(tip); // the box holds its name in its tooltip
    h.target = box;
    h.at = box->rect().center();
    return h;
}

// A one-cell table showing `text`: with `tip` as its model's tooltip; without one, a pane's cell
// too narrow for its text, which its tooltip then holds whole.
Holder Cell(const QString& text, const QString& tip)
{
    auto* view = new QTableView;
    Holder h;
    h.window.reset(view);
    auto* model = new QStandardItemModel(1, 1, view);
    model->setData(model->index(0, 0), text);
    view->setModel(model);
    if (!tip.isEmpty()) {
        model->setData(model->index(0, 0), tip, Qt::ToolTipRole);
    } else {
        view->setItemDelegate(new CPaneItemDelegate(view));
        view->setColumnWidth(0, 40);
    }
    h.target = view->viewport();
    h.at = view->visualRect(model->index(0, 0)).center();
    return h;
}

Holder CellWith(const QString& tip)
{
    return Cell(QStringLiteral("cut"), tip);
}

Holder CutCellWith(const QString& text)
{
    return Cell(text, {});
}

TEST(ToolTips, LongOnesWrapWithinTheScreenAndEveryOneShowsItsTextAsItIs)
{
    EnsureApp();
    WrapLongToolTips();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(1024, 768));
    const std::string label(62, 'q');
    const QString server = QString::fromStdString("news." + label + "." + label + "." + label + "." +
                                                  std::string(49, 'x') + ".example");
    const QString longTexts[] = {
        server,
        // Markup characters show as themselves, and blanks and line ends stay.
        QStringLiteral("<b>news</b> & ") + server + QStringLiteral("  two blanks\nnext line"),
        QString(300, QLatin1Char('w')), // one word with no separator in it
    };
    const QString shortTexts[] = {QStringLiteral("news.example"), QStringLiteral("<b>news</b> & more")};
    const std::function<Holder(const QString&)> sources[] = {BoxWith, CellWith, CutCellWith};
    const char* sourceNames[] = {"a box's own tooltip", "a list cell's", "a cut cell's whole text"};
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(sourceNames[s]);
        for (const QString& text : longTexts) {
            SCOPED_TRACE(text.left(12).toStdString());
            Holder h = sources[s](text);
            h.window->move(0, 0);
            h.window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
            const QLabel* tip = ShowToolTipOf(h.target, h.at);
            ASSERT_NE(tip, nullptr);
            EXPECT_EQ(ShownText(*tip), text);
            EXPECT_TRUE(screen.contains(tip->frameGeometry()))
                << tip->width() << "x" << tip->height() << " at " << tip->x() << "," << tip->y();
            EXPECT_GT(tip->height(), 2 * tip->fontMetrics().lineSpacing()); // wrapped
        }
        for (const QString& text : shortTexts) {
            SCOPED_TRACE(text.toStdString());
            Holder h = sources[s](text);
            h.window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
            const QLabel* tip = ShowToolTipOf(h.target, h.at);
            ASSERT_NE(tip, nullptr);
            EXPECT_EQ(ShownText(*tip), text);
            EXPECT_LT(tip->height(), 2 * tip->fontMetrics().lineSpacing()); // one line
        }
        QToolTip::hideText();
    }
}

} // namespace
