// Print Setup keeps one page layout for the run, on a machine without a print system too (the
// printer is a PDF file then): what it chose is shown when it opens again, and every print and
// preview made afterwards uses it.

#include "ui/FormDriver.h"
#include "ui/FrameFixture.h"
#include "ui/ModalDriver.h"

#include "ui/frame/MainFrame.h"
#include "ui/frame/MainFrameCommands.h"
#include "ui/frame/TrowlView.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPageLayout>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Plays the user's part in the next modal window, whatever it is: one with another title fails
// the test, and so does one the step left open. Returns whether `title` was seen.
bool InNextModal(const QString& title, const std::function<void(QDialog*)>& step,
                 const std::function<void()>& open)
{
    bool seen = false;
    WithNextModal(open, [&](QDialog* modal) {
        if (modal->windowTitle() != title) {
            ADD_FAILURE() << "\"" << modal->windowTitle().toStdString() << "\" showed in place of \""
                          << title.toStdString() << "\"";
            return;
        }
        seen = true;
        QPointer<QDialog> shown(modal);
        step(modal);
        if (shown && shown->isVisible())
            ADD_FAILURE() << title.toStdString() << " is still open after its step";
    });
    return seen;
}

// The Qt messages (which go to standard error) logged while it lives, the offscreen platform's
// note on size hints apart.
class LoggedMessages
{
public:
    LoggedMessages() : m_previous(qInstallMessageHandler(&LoggedMessages::Take)) { s_messages.clear(); }
    ~LoggedMessages() { qInstallMessageHandler(m_previous); }
    static std::vector<std::string> Texts() { return s_messages; }

private:
    static void Take(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (text != QLatin1String("This plugin does not support propagateSizeHints()"))
            s_messages.push_back(text.toStdString());
    }
    static inline std::vector<std::string> s_messages;
    QtMessageHandler m_previous;
};

// A page layout as a person reads it: "Letter landscape, margins 20 15 25 10 mm" (left, top,
// right, bottom, to the millimetre).
std::string LayoutText(const QPageLayout& layout)
{
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    auto mm = [](double v) { return std::to_string(std::lround(v)); };
    return layout.pageSize().key().toStdString() +
           (layout.orientation() == QPageLayout::Landscape ? " landscape" : " portrait") + ", margins " +
           mm(m.left()) + " " + mm(m.top()) + " " + mm(m.right()) + " " + mm(m.bottom()) + " mm";
}

// What the Print Setup dialog shows, in the same words.
std::string ShownText(const FormDriver& form)
{
    return form.Text(QStringLiteral("PaperSize")).toStdString() +
           (form.IsChecked(QStringLiteral("Landscape")) ? " landscape" : " portrait") + ", margins " +
           form.Text(QStringLiteral("MarginLeft")).toStdString() + " " +
           form.Text(QStringLiteral("MarginTop")).toStdString() + " " +
           form.Text(QStringLiteral("MarginRight")).toStdString() + " " +
           form.Text(QStringLiteral("MarginBottom")).toStdString() + " mm";
}

// The page size of every page of a PDF file, in points: "842 x 595".
std::vector<std::string> PdfPageSizes(const QString& path)
{
    QFile file(path);
    std::vector<std::string> sizes;
    if (!file.open(QIODevice::ReadOnly))
        return sizes;
    static const QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
    const QString text = QString::fromLatin1(file.readAll());
    for (auto it = box.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        sizes.push_back(std::to_string(std::lround(m.captured(1).toDouble())) + " x " +
                        std::to_string(std::lround(m.captured(2).toDouble())));
    }
    return sizes;
}

class PrintSetupTest : public FrameFixture<FakeSearchSet>
{
public:
    void SetUp() override
    {
        FrameFixture::SetUp();
        OpenFrame({}, {}, {800, 600});
        article->SetText(QStringLiteral("Subject: printed\n\nThe article's text.\n"));
        article->MarkArticleShown();
        frame->Commands()->UpdateCommandUI();
    }

    // Opens Print Setup; `choose` plays the user's part in it. Returns what the dialog showed.
    std::string PrintSetup(const std::function<void(FormDriver&, QDialog&)>& choose)
    {
        std::string shown;
        const bool seen = InNextModal(
            QStringLiteral("Print Setup"),
            [&](QDialog* dialog) {
                FormDriver form(dialog);
                shown = ShownText(form);
                choose(form, *dialog);
            },
            [&] { EXPECT_TRUE(frame->RunCommand(ID_FILE_PRINT_SETUP)); });
        EXPECT_TRUE(seen) << "Print Setup showed no dialog";
        return shown;
    }

    // Print Preview: the layout of the printer its pages are painted on, last painted after `act`
    // (by default, the preview painted again).
    std::string PreviewLayout() { return LayoutText(PreviewPageLayout()); }
    QPageLayout PreviewPageLayout(const std::function<void(QPrintPreviewDialog&)>& act = {})
    {
        QPageLayout painted;
        const bool seen = InNextModal(
            QStringLiteral("Print Preview"),
            [&](QDialog* dialog) {
                auto* preview = qobject_cast<QPrintPreviewDialog*>(dialog);
                ASSERT_TRUE(preview);
                QObject::connect(preview, &QPrintPreviewDialog::paintRequested,
                                 [&](QPrinter* printer) { painted = printer->pageLayout(); });
                if (act)
                    act(*preview);
                else
                    preview->findChild<QPrintPreviewWidget*>()->updatePreview();
                preview->reject();
            },
            [&] { EXPECT_TRUE(frame->RunCommand(ID_FILE_PRINT_PREVIEW)); });
        EXPECT_TRUE(seen) << "Print Preview showed no dialog";
        return painted;
    }

    // Print, to a PDF file at `path` chosen in the print dialog.
    void PrintToPdf(const QString& path)
    {
        const bool seen = InNextModal(
            QStringLiteral("Print"),
            [&](QDialog* dialog) {
                auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
                auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
                ASSERT_TRUE(printers && file);
                printers->setCurrentIndex(printers->count() - 1); // "Print to File (PDF)"
                file->setText(path);
                dialog->accept();
            },
            [&] { EXPECT_TRUE(frame->RunCommand(ID_FILE_PRINT)); });
        EXPECT_TRUE(seen) << "Print showed no dialog";
    }
};

TEST_F(PrintSetupTest, TheLayoutChosenIsShownAgainAndUsedByEveryPreviewAndPrint)
{
    {
        LoggedMessages logged;
        PrintSetup([](FormDriver& form, QDialog&) {
            form.Choose(QStringLiteral("PaperSize"), QStringLiteral("Letter"));
            form.Check(QStringLiteral("Landscape"));
            form.Fill(QStringLiteral("MarginLeft"), QStringLiteral("20"));
            form.Fill(QStringLiteral("MarginTop"), QStringLiteral("15"));
            form.Fill(QStringLiteral("MarginRight"), QStringLiteral("25"));
            form.Fill(QStringLiteral("MarginBottom"), QStringLiteral("10"));
            form.Click(QStringLiteral("ok"));
        });
        EXPECT_EQ(logged.Texts(), std::vector<std::string>{});
    }
    EXPECT_EQ(PreviewLayout(), "Letter landscape, margins 20 15 25 10 mm");

    const std::string shown = PrintSetup([](FormDriver& form, QDialog&) {
        form.Choose(QStringLiteral("PaperSize"), QStringLiteral("A4"));
        form.Click(QStringLiteral("ok"));
    });
    EXPECT_EQ(shown, "Letter landscape, margins 20 15 25 10 mm");

    const QString pdf = QString::fromStdString(home.Dir()) + QStringLiteral("printed.pdf");
    PrintToPdf(pdf);
    EXPECT_EQ(PdfPageSizes(pdf), std::vector<std::string>{"842 x 595"});

    // Margins wider than the page (as turned) are refused and the dialog stays; Cancel keeps the
    // layout as it was.
    PrintSetup([&](FormDriver& form, QDialog& dialog) {
        form.Check(QStringLiteral("Portrait"));
        form.Fill(QStringLiteral("MarginLeft"), QStringLiteral("150"));
        form.Fill(QStringLiteral("MarginRight"), QStringLiteral("100"));
        form.Click(QStringLiteral("ok"));
        EXPECT_EQ(prompts.Texts(),
                  std::vector<std::string>{"The margins leave no room to print on the page."});
        EXPECT_TRUE(dialog.isVisible());
        form.Click(QStringLiteral("cancel"));
    });
    EXPECT_EQ(PreviewLayout(), "A4 landscape, margins 20 15 25 10 mm");
}

// The preview's own Page setup button is Print Setup: what it chooses repaints that preview and
// stays for the prints after it.
TEST_F(PrintSetupTest, ThePreviewsPageSetupIsPrintSetup)
{
    LoggedMessages logged;
    const QPageLayout painted = PreviewPageLayout([](QPrintPreviewDialog& preview) {
        QAction* pageSetup = nullptr;
        for (QAction* action : preview.findChildren<QAction*>())
            if (action->text() == QLatin1String("Page setup"))
                pageSetup = action;
        ASSERT_TRUE(pageSetup);
        const bool seen = InNextModal(
            QStringLiteral("Print Setup"),
            [](QDialog* setup) {
                FormDriver form(setup);
                form.Choose(QStringLiteral("PaperSize"), QStringLiteral("Letter"));
                form.Check(QStringLiteral("Landscape"));
                form.Click(QStringLiteral("ok"));
            },
            [&] { pageSetup->trigger(); });
        EXPECT_TRUE(seen) << "the preview's Page setup showed no Print Setup";
    });
    EXPECT_EQ(LayoutText(painted).substr(0, 16), "Letter landscape");
    EXPECT_EQ(logged.Texts(), std::vector<std::string>{});
    EXPECT_EQ(PreviewLayout().substr(0, 16), "Letter landscape");
}

TEST_F(PrintSetupTest, OkWithNothingChangedKeepsTheLayoutExactly)
{
    // The margins are shown to the millimetre; the printer's own (10 points) stay as they were.
    auto points = [](const QPageLayout& layout) {
        const QMarginsF m = layout.margins(QPageLayout::Point);
        return QString::asprintf("%.2f %.2f %.2f %.2f pt", m.left(), m.top(), m.right(), m.bottom())
            .toStdString();
    };
    const QPageLayout before = PreviewPageLayout();
    PrintSetup([](FormDriver& form, QDialog&) { form.Click(QStringLiteral("ok")); });
    const QPageLayout after = PreviewPageLayout();
    EXPECT_EQ(LayoutText(after), LayoutText(before));
    EXPECT_EQ(points(after), points(before));
}

} // namespace
