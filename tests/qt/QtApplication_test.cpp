/*
 * Drives the Qt side of the application for real: message boxes, registered modal dialogs, the
 * message loop, the clipboard and the toggle keys. A modal call blocks its caller, so a test first
 * arms a ModalAnswer, whose timer fires inside the dialog's own event loop, and only then makes
 * the call. What a message box showed is copied into a SeenBox while the box is alive and compared
 * after the call has returned. The fixture holds one GUI session around each test body.
 */
#include "qt/QtApplication.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/Exceptions.h"
#include "platform/Messages.h"

namespace velmora {
namespace {

// Acts on the modal widget once it is there, polling from a short timer armed
// before the dialog runs. act returns true when it is done with the widget.
class ModalAnswer {
  public:
    // The connection ends with timer_, its sender and a member, so the captured this is not used
    // after the object is gone. While act returns false the timer keeps running and asks again 10
    // ms later.
    explicit ModalAnswer(std::function<bool(QWidget*)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget(); w && act_(w)) timer_.stop();
        });
        timer_.start(10);
    }

  private:
    std::function<bool(QWidget*)> act_;
    QTimer timer_;
};

struct SeenBox {
    QString Title;
    QString Text;
    QStringList Buttons;
    QString Default;
};

// Records the message box, then presses the button with the given text (or
// Escape when empty).
ModalAnswer* AnswerBox(SeenBox& seen, const QString& press) {
    // The caller owns the returned object. The lambda holds seen by reference, so seen must stay
    // alive until the box has been answered; press is copied.
    return new ModalAnswer([&seen, press](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) return false;
        seen.Title = box->windowTitle();
        seen.Text = box->text();
        // Captions are appended, so a SeenBox serves one box only; the case loop makes a new one
        // each round.
        for (QAbstractButton* b : box->buttons()) seen.Buttons << b->text();
        seen.Default = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (press.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return true;
        }
        // press must equal a caption in full, mnemonic ampersand included: "&Non", not "Non".
        // Without a match nothing is clicked, yet the timer stops and the box stays up.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == press) b->click();
        return true;
    });
}

class QtApplicationTest : public ::testing::Test {
  protected:
    // gtest builds a new fixture for every test, so each body runs within a session of its own.
    TQtGuiSession session_;
};

TEST_F(QtApplicationTest, MessageDialogsShowFrenchCaptionsAndAnswerWithTheButtonChosen) {
    struct Case {
        TMsgDlgType Type;
        TMsgDlgButtons Buttons;
        QString Press;  // empty: Escape
        QString Title;
        QStringList ButtonTexts;
        QString Default;
        TModalResult Expected;
    };
    // Escape answers according to the button set: mrNo for Yes/No, mrOk for a lone OK, mrCancel
    // for OK/Cancel. The default is the first button, except with Abort/Retry/Ignore, where it is
    // the middle one.
    const Case cases[] = {
        {TMsgDlgType::mtConfirmation,
         mbYes | mbNo,
         "&Non",
         "Confirmation",
         {"&Oui", "&Non"},
         "&Oui",
         mrNo},
        {TMsgDlgType::mtConfirmation,
         mbYes | mbNo,
         "",
         "Confirmation",
         {"&Oui", "&Non"},
         "&Oui",
         mrNo},
        {TMsgDlgType::mtError, mbOK, "", "Erreur", {"OK"}, "OK", mrOk},
        {TMsgDlgType::mtWarning,
         mbAbort | mbRetry | mbIgnore,
         "&Réessayer",
         "Avertissement",
         {"&Abandonner", "&Réessayer", "&Ignorer"},
         "&Réessayer",
         mrRetry},
        {TMsgDlgType::mtInformation,
         mbOK | mbCancel,
         "",
         "Information",
         {"OK", "Annuler"},
         "OK",
         mrCancel},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Title.toStdString() + " " + k.Press.toStdString());
        SeenBox seen;
        // Armed before MessageDlg, which returns only once the box is answered, and deleted at the
        // end of the round so that no timer is left to act on the next box.
        std::unique_ptr<ModalAnswer> answer(AnswerBox(seen, k.Press));
        EXPECT_EQ(MessageDlg("Port introuvable", k.Type, k.Buttons), k.Expected);
        EXPECT_EQ(seen.Title, k.Title);
        EXPECT_EQ(seen.Text, "Port introuvable");
        EXPECT_EQ(seen.Default, k.Default);
        // Equal counts plus containment compare the captions without regard to order, because Qt
        // arranges dialog buttons by platform layout.
        EXPECT_EQ(seen.Buttons.size(), k.ButtonTexts.size());
        for (const QString& b : k.ButtonTexts)
            EXPECT_TRUE(seen.Buttons.contains(b)) << b.toStdString();
    }
}

TEST_F(QtApplicationTest, AnExceptionOutOfAWindowProcedureIsShownAndTheLoopGoesOn) {
    RegisterWindowClass("VelmoraQtAppTest");
    HWND hwnd = CreateWindow("VelmoraQtAppTest", [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER) throw Exception("Le port est déjà ouvert");
        if (m == WM_USER + 1) PostQuitMessage(4);
        return 0;
    });
    SeenBox seen;
    std::unique_ptr<ModalAnswer> answer(AnswerBox(seen, "OK"));
    // Both messages are queued before the loop starts. The first throws; a result of 4 from Run()
    // shows that the second was still delivered afterwards.
    PostMessage(hwnd, WM_USER, 0, 0);
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    QTimer failsafe;
    // Keeps a lost quit message from blocking the test: after 5 seconds the loop is told to exit
    // with -1, which the check for 4 cannot take for success.
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    failsafe.start(5000);
    EXPECT_EQ(session_.Run(), 4);
    DestroyWindow(hwnd);
    EXPECT_EQ(seen.Title, "Erreur");
    EXPECT_EQ(seen.Text, QString::fromUtf8("Le port est déjà ouvert"));
}

class TestForm : public ModalDialog {
  public:
    // The key that ties the form to its dialog: it must be the same string as the one given to
    // RegisterQtDialog.
    std::string DialogName() const override { return "TTestForm"; }
};

TEST_F(QtApplicationTest, ModalFormsRunThroughTheirRegisteredDialogWhileMessagesFlow) {
    RegisterWindowClass("VelmoraQtAppTest");
    int handled = 0;
    HWND hwnd = CreateWindow("VelmoraQtAppTest", [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER) ++handled;
        return 0;
    });
    RegisterQtDialog("TTestForm", [&](ModalDialog&) {
        QDialog dialog;
        dialog.setWindowTitle("Test");
        return ExecQtDialog(dialog) == QDialog::Accepted ? mrOk : mrCancel;
    });
    bool posted = false;
    // Works in two stages. The first tick that finds the dialog posts three messages and returns
    // false to be called again; later ticks accept the dialog once the window procedure has
    // counted all three. Since they are posted while the dialog is already up, handled can reach 3
    // only if messages are delivered during its loop.
    ModalAnswer answer([&](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (!dialog) return false;
        if (!posted) {
            posted = true;
            for (int i = 0; i < 3; ++i) PostMessage(hwnd, WM_USER, 0, 0);
            return false;
        }
        if (handled < 3) return false;
        dialog->accept();
        return true;
    });
    TestForm form;
    EXPECT_EQ(RunModalDialog(form), mrOk);
    EXPECT_EQ(form.ModalResult, mrOk);
    EXPECT_EQ(handled, 3);
    RegisterQtDialog("TTestForm", {});
    // Nobody shows this one: it counts as closed.
    EXPECT_EQ(RunModalDialog(form), mrCancel);
    DestroyWindow(hwnd);
}

TEST_F(QtApplicationTest, ClipboardTextIsWindows1252WithCrLfHereAndUnicodeWithLfOnTheSystem) {
    // The explicit length is needed because the literal contains a zero byte, where a plain C
    // string would end. The first 16 bytes are the text; the zero and what follows it must not
    // reach the clipboard.
    SetClipboardText(std::string("caf\xE9 \x80\r\nline 2\r\n\0junk", 20));
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("café €\nline 2\n"));
    EXPECT_EQ(GetClipboardText(), std::optional<std::string>("caf\xE9 \x80\r\nline 2\r\n"));

    // What other programs put there: LF line ends, characters the code page lacks.
    QApplication::clipboard()->setText(QString::fromUtf8("α=1\nok"));
    // The alpha becomes a question mark and the lone LF becomes CR LF, so six characters come back
    // as seven bytes.
    EXPECT_EQ(GetClipboardText(), std::optional<std::string>("?=1\r\nok"));

    // No plain text at all: nothing to paste.
    auto* data = new QMimeData;
    data->setImageData(QImage(2, 2, QImage::Format_RGB32));
    // The clipboard takes ownership of data, so the test must not delete it.
    QApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(GetClipboardText(), std::nullopt);
}

TEST_F(QtApplicationTest, ToggleKeysReadOffWithoutAnXServerAndFollowSetKeyToggled) {
    // Under X the indicator is read from the server; elsewhere there is nothing to
    // read and NumLock counts as off.
    const bool x11 = QGuiApplication::platformName() == "xcb";
    EXPECT_EQ(X11KeyToggled(VK_NUMLOCK).has_value(), x11);
    if (!x11) {
        EXPECT_FALSE(IsKeyToggled(VK_NUMLOCK));
    }
    SetKeyToggled(VK_NUMLOCK, true);
    EXPECT_TRUE(IsKeyToggled(VK_NUMLOCK));
    SetKeyToggled(VK_NUMLOCK, false);
    EXPECT_FALSE(IsKeyToggled(VK_NUMLOCK));
}

}  // namespace
}  // namespace velmora
