/*
 * Tests the message-box prompt service. Questions are asked from a worker thread and from the UI
 * thread, and are answered by timers that click the box once it is the active modal widget.
 * PromptBoxText turns CRLF breaks into shown text. Long unbreakable words must fit inside the box
 * and the screen. SetClosing(true) answers a worker that is still waiting without showing
 * anything, so each test sets it back to false before and after.
 */
#include "ui/UiTestSupport.h"

#include "tests/ThreadBlocked.h"
#include "ui/frame/MessageBoxPrompts.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Clicks `button` on the message box once one is up; the box must carry the program's caption.
void AnswerBoxWith(QMessageBox::StandardButton button, QString* caption, QString* text)
{
    // The timer fires on the UI thread, so it can only find the box while that thread runs events
    // (qWaitFor or the box's own loop). The pointers are captured by value, so the caller's
    // strings must outlive the click.
    QTimer::singleShot(20, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Until the box is up, the lambda queues another try 20 ms later. If no box ever shows, it
        // keeps polling for as long as events run.
        if (!box) {
            AnswerBoxWith(button, caption, text);
            return;
        }
        *caption = box->windowTitle();
        *text = box->text();
        // The clicked button becomes the answer that Show returns.
        box->button(button)->click();
    });
}

TEST(MessageBoxPrompts, WorkerQuestionIsAnsweredOnTheUiThread)
{
    EnsureApp();
    MessageBoxPrompts prompts;
    MessageBoxPrompts::SetClosing(false);
    QString caption, text;
    AnswerBoxWith(QMessageBox::Yes, &caption, &text);
    std::atomic<bool> done{false};
    qs::PromptAnswer answer = qs::PromptAnswer::Cancel;
    // Show is called off the UI thread here, so the box has to be raised on the UI thread while
    // the worker blocks.
    std::thread worker([&] {
        qs::PromptRequest r;
        r.text = "Delete it?\r\nReally.";
        r.buttons = qs::PromptButtons::YesNo;
        r.icon = qs::PromptIcon::Question;
        answer = prompts.Show(r);
        done = true;
    });
    // qWaitFor runs the UI event loop, which lets the worker's request and the answering timer
    // both run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    MessageBoxPrompts::SetClosing(true); // never hang the join, whatever happened
    worker.join();
    MessageBoxPrompts::SetClosing(false);
    EXPECT_EQ(answer, qs::PromptAnswer::Yes);
    EXPECT_EQ(caption, "Quillsweep");
    // The CRLF break in the request is shown as a single newline.
    EXPECT_EQ(text, "Delete it?\nReally.");
}

TEST(PromptBoxText, JoinsTheLinesOfAHandWrappedParagraphOnly)
{
    const struct
    {
        const char* text;
        const char* shown;
    } cases[] = {
        // A sentence wrapped by hand for a box of fixed width reads as one paragraph.
        {"Getting the list of available newsgroups from the server may take a few minutes\r\nif there are a "
         "large number of groups or you have a slow connection to the server.",
         "Getting the list of available newsgroups from the server may take a few minutes if there are a "
         "large number of groups or you have a slow connection to the server."},
        // Breaks between sentences stay.
        {"Delete it?\r\nReally.", "Delete it?\nReally."},
        {"Search: Tables is started.\r\nStop the search before deleting it.",
         "Search: Tables is started.\nStop the search before deleting it."},
        // Lists of names one a line stay lists, short or long.
        {"alt.test\r\ncomp.lang.c\r\nrec.food.cooking", "alt.test\ncomp.lang.c\nrec.food.cooking"},
        {"These groups were not found:\r\nalt.test\r\ncomp.lang.c",
         "These groups were not found:\nalt.test\ncomp.lang.c"},
        {"comp.os.linux.networking.wireless.drivers.misc\r\nalt.test",
         "comp.os.linux.networking.wireless.drivers.misc\nalt.test"},
        {"/home/someone/.quillsweep/Cache/NNTPNews/history\r\nsearch.hst",
         "/home/someone/.quillsweep/Cache/NNTPNews/history\nsearch.hst"},
    };
    // Each case is passed through PromptBoxText and compared with the text the box shows.
    for (const auto& c : cases)
        EXPECT_EQ(PromptBoxText(c.text).toStdString(), c.shown);
}

TEST(MessageBoxPrompts, ALongNameWrapsWithinTheBoxAndTheScreen)
{
    EnsureApp();
    MessageBoxPrompts prompts;
    MessageBoxPrompts::SetClosing(false);
    // The server name is 5 + 3×63 + 49 + 8 = 251 characters with no space in it. The second word
    // is 300 'w's.
    const std::string label(62, 'q');
    const std::string server =
        "news." + label + "." + label + "." + label + "." + std::string(49, 'x') + ".example";
    const QString words[] = {QString::fromStdString(server), QString(300, QLatin1Char('w'))};
    for (const QString& word : words) {
        // Only the first eight characters label a failure, which is enough to tell the two words
        // apart.
        SCOPED_TRACE(word.left(8).toStdString());
        bool seen = false;
        // Show runs on the UI thread here, so this timer fires inside the box's own event loop.
        // The lambda captures by reference, which holds only because Show does not return before
        // it runs.
        QTimer::singleShot(20, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A failed ASSERT only leaves the lambda, so the EXPECT_TRUE(seen) after Show is what
            // reports a missing box.
            ASSERT_NE(box, nullptr);
            seen = true;
            const QRect screen = box->screen()->availableGeometry();
            EXPECT_TRUE(screen.contains(box->frameGeometry())) << box->width() << " wide";
            // The text as the label lays it out in its width: no line is wider, and all of it shows.
            auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(text, nullptr);
            const QRect room = text->contentsRect();
            const QRect laid =
                QFontMetrics(text->font())
                    .boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text->text());
            EXPECT_LE(laid.width(), room.width());
            EXPECT_LE(laid.height(), room.height());
            // Zero-width spaces are removed before comparing. Apart from them, the shown text must
            // be the request with CRLF turned into a newline.
            EXPECT_EQ(QString(text->text()).remove(QChar(0x200B)),
                      "Are you sure you want to delete Server: " + word +
                          " ?\nChoosing Yes will remove the server and all searches for this server.");
            box->button(QMessageBox::No)->click();
        });
        qs::PromptRequest r;
        r.text = "Are you sure you want to delete Server: " + word.toStdString() +
                 " ?\r\nChoosing Yes will remove the server and all searches for this server.";
        r.buttons = qs::PromptButtons::YesNo;
        r.icon = qs::PromptIcon::Question;
        // No is clicked, so Show returns No for each word.
        EXPECT_EQ(prompts.Show(r), qs::PromptAnswer::No);
        EXPECT_TRUE(seen);
    }
}

TEST(MessageBoxPrompts, ShutDownAnswersAWaitingWorker)
{
    EnsureApp();
    MessageBoxPrompts prompts;
    MessageBoxPrompts::SetClosing(false);
    // The answer starts as Yes, so reading No afterwards shows that the closing answered it.
    qs::PromptAnswer answer = qs::PromptAnswer::Yes;
    std::atomic<pid_t> workerId{0};
    std::thread worker([&] {
        workerId = static_cast<pid_t>(::gettid());
        qs::PromptRequest r;
        r.buttons = qs::PromptButtons::YesNo;
        answer = prompts.Show(r);
    });
    // The UI thread runs no events here: the worker's request waits for it.
    while (workerId.load() == 0)
        std::this_thread::yield();
    // The test waits until the worker sleeps in a futex, which means it is blocked waiting for the
    // UI thread, before closing.
    EXPECT_TRUE(qs_test::WaitUntilBlockedIn(workerId.load(), {SYS_futex})) << "the worker did not wait";
    MessageBoxPrompts::SetClosing(true); // the UI thread now joins without showing anything
    worker.join();
    // A closing answers a waiting YesNo question with No.
    EXPECT_EQ(answer, qs::PromptAnswer::No);
    QApplication::processEvents(); // the late request finds its state alive and shows nothing
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    MessageBoxPrompts::SetClosing(false);
}

} // namespace
