/*
 * Runs the application object, its message loop, its dialogs and its clipboard, beep and
 * toggle-key calls against a headless backend that records what it is asked to do. The fixture
 * installs a fresh backend before each of its tests and puts the earlier one back afterwards, so
 * recorded requests never carry over. A test acts through the free functions or Application(),
 * then reads the backend's lists; it sets AnswerMessage or AnswerDialog first when it needs a
 * particular answer. The current directory test needs no backend and stands outside the fixture.
 */
#include "platform/Application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "platform/Exceptions.h"
#include "platform/Messages.h"
#include "platform/SystemError.h"

namespace velmora {
namespace {

// Every test talks to its own headless backend.
class ApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        backend_ = std::make_shared<HeadlessApplicationBackend>();
        // SetBackend hands back the backend it replaces, which TearDown needs to undo the swap.
        previous_ = Application().SetBackend(backend_);
        previousTitle_ = Application().Title();
    }
    // Runs even after a failed ASSERT, so a title set by a test does not leak into the next one.
    void TearDown() override {
        Application().SetBackend(previous_);
        Application().SetTitle(previousTitle_);
    }
    HeadlessApplicationBackend& backend() { return *backend_; }

  private:
    std::shared_ptr<HeadlessApplicationBackend> backend_;
    std::shared_ptr<ApplicationBackend> previous_;
    std::string previousTitle_;
};

class NamedDialog : public ModalDialog {
  public:
    std::string DialogName() const override { return "TComSelectForm"; }
    // Stands for a dialog's own result, filled in by the answer hook before the dialog returns.
    int chosen = 0;
};

TEST_F(ApplicationTest, TheDefaultExceptionHandlerShowsTheTextInAnErrorDialog) {
    Application().HandleException(EConvertError("'X' n'est pas une valeur entière correcte"));
    ASSERT_EQ(backend().Messages.size(), 1u);
    const MessageDialogRequest& shown = backend().Messages[0];
    EXPECT_EQ(shown.text, "'X' n'est pas une valeur entière correcte");
    EXPECT_EQ(shown.caption, "Erreur");
    EXPECT_EQ(shown.type, TMsgDlgType::mtError);
    EXPECT_EQ(shown.buttons, mbOK);
    // A backend that fails while showing must not turn the handler into a thrower.
    backend().AnswerMessage = [](const MessageDialogRequest&) -> TModalResult {
        throw std::runtime_error("no screen");
    };
    // With the dialog failing, the text goes to stderr; the check looks for the handled
    // exception's "second", not the backend's "no screen".
    testing::internal::CaptureStderr();
    Application().HandleException(std::runtime_error("second"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("second"), std::string::npos);
}

TEST_F(ApplicationTest, TheLoopShowsAnExceptionFromAWindowAndGoesOn) {
    RegisterWindowClass("ApplicationTestWindow");
    int handled = 0;
    HWND h = CreateWindow("ApplicationTestWindow", [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER) throw EInOutError("disque plein", 112);
        if (m == WM_USER + 1) {
            ++handled;
            PostQuitMessage(4);
        }
        return 0;
    });
    // Both messages are queued before Run starts, the throwing one first. Only a loop that
    // survives it reaches the second, which counts once and quits with code 4.
    PostMessage(h, WM_USER, 0, 0);
    PostMessage(h, WM_USER + 1, 0, 0);
    EXPECT_EQ(Application().Run(), 4);
    EXPECT_EQ(handled, 1);
    ASSERT_EQ(backend().Messages.size(), 1u);
    EXPECT_EQ(backend().Messages[0].text, "disque plein");
    DestroyWindow(h);
}

TEST_F(ApplicationTest, MessageDialogsTakeTheirCaptionFromTheTypeAndReturnTheAnswer) {
    Application().SetTitle("Velmora");
    struct Case {
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        const char* caption;
        // The result when no AnswerMessage is set. It is not simply the first button listed:
        // abort, retry and ignore together give mrRetry.
        TModalResult unanswered;
    };
    const Case cases[] = {
        {TMsgDlgType::mtError, mbOK, "Erreur", mrOk},
        {TMsgDlgType::mtWarning, mbYes | mbNo, "Avertissement", mrYes},
        {TMsgDlgType::mtInformation, mbOK | mbCancel, "Information", mrOk},
        {TMsgDlgType::mtConfirmation, mbAbort | mbRetry | mbIgnore, "Confirmation", mrRetry},
        {TMsgDlgType::mtCustom, mbNo | mbCancel, "Velmora", mrNo},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageDlg("text", c.type, c.buttons), c.unanswered) << c.caption;
        EXPECT_EQ(backend().Messages.back().caption, c.caption);
    }
    backend().AnswerMessage = [](const MessageDialogRequest& r) {
        // OK with Cancel gave mrOk unanswered in the table above, so mrCancel below can only come
        // from this hook.
        return r.buttons & mbCancel ? mrCancel : mrNone;
    };
    EXPECT_EQ(MessageDlg("sure?", TMsgDlgType::mtConfirmation, mbOK | mbCancel), mrCancel);
    EXPECT_EQ(MsgDlgButtonCaption(mbCancel), "Annuler");
}

TEST_F(ApplicationTest, AModalDialogIsAnsweredByTheTestOrCancelled) {
    NamedDialog dialog;
    EXPECT_EQ(RunModalDialog(dialog), mrCancel);
    EXPECT_EQ(dialog.ModalResult, mrCancel);
    backend().AnswerDialog = [](ModalDialog& d) {
        // The cast holds because this test runs no dialog but a NamedDialog.
        static_cast<NamedDialog&>(d).chosen = 3;
        return mrOk;
    };
    EXPECT_EQ(RunModalDialog(dialog), mrOk);
    EXPECT_EQ(dialog.ModalResult, mrOk);
    EXPECT_EQ(dialog.chosen, 3);
    EXPECT_EQ(backend().Dialogs, (std::vector<std::string>{"TComSelectForm", "TComSelectForm"}));
}

TEST_F(ApplicationTest, ClipboardBeepAndToggleKeysGoThroughTheBackend) {
    EXPECT_FALSE(GetClipboardText());  // no plain text at all, unlike an empty text
    // The explicit length 5 keeps the embedded NUL and what follows it; built from the literal
    // alone, the string would stop after "a".
    SetClipboardText(std::string("a\0b\r\n", 5));
    EXPECT_EQ(GetClipboardText(), std::string("a\0b\r\n", 5));
    MessageBeep();
    EXPECT_EQ(backend().Beeps, std::vector<UINT>{MB_ICONASTERISK});
    EXPECT_FALSE(IsKeyToggled(VK_NUMLOCK));
    SetKeyToggled(VK_NUMLOCK, true);
    EXPECT_TRUE(IsKeyToggled(VK_NUMLOCK));
    EXPECT_FALSE(IsKeyToggled(VK_CAPITAL));
}

TEST(CurrentDirectory, ChangesAndReportsFailuresWithTheSystemErrorNumber) {
    namespace fs = std::filesystem;
    const fs::path before = GetCurrentDirectory();
    // Resolves symbolic links, since the system reports the current directory with them resolved
    // and the comparison below is exact.
    const fs::path temp = fs::canonical(fs::temp_directory_path());
    SetCurrentDirectory(temp);
    EXPECT_EQ(GetCurrentDirectory(), temp);
    try {
        SetCurrentDirectory(temp / "velmora-no-such-folder");
        FAIL() << "changed into a missing folder";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, static_cast<std::int32_t>(ERROR_FILE_NOT_FOUND));
    }
    // The current directory belongs to the whole process, so later tests would otherwise run in
    // the temporary folder.
    SetCurrentDirectory(before);
}

}  // namespace
}  // namespace velmora
