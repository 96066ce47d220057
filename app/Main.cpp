#include "app/Main.h"

#include <QComboBox>
#include <QFrame>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <exception>
#include <memory>

#include "app/AboutBox.h"
#include "app/AppIcon.h"
#include "app/PortPicker.h"
#include "app/Reconnect.h"
#include "app/TerminalInput.h"
#include "app/WindowControls.h"
#include "comm/AdSelCom.h"
#include "frontend/MainFormComponents.h"
#include "frontend/MainFormPorts.h"
#include "frontend/TerminalNotes.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "qt/QtWindowHost.h"

namespace velmora {

std::int32_t SelectedCom = 0;

namespace {

// The form's description.
constexpr int kFormLeft = 399;
constexpr int kFormTop = 181;
// The designed outer size is 628 x 520; its client area, inside the frame and
// below the caption, is 620 x 493: the 29-pixel tool bar and the terminal's
// 620 x 464 under it.
constexpr int kClientWidth = 620;
constexpr int kClientHeight = 493;
constexpr int kToolBarHeight = 29;

}  // namespace

template <class F>
void TFormMain::RunEvent(F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        Application().HandleException(e);
    }
}

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent), TComponent(nullptr) {
    SetName("FormMain");
    setObjectName("FormMain");
    // Font "MS Sans Serif", height -11 (pixels); the system's own stands in.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    setWindowIcon(ProgramIcon());
    move(kFormLeft, kFormTop);
    resize(kClientWidth, kClientHeight);

    BuildToolBar();
    BuildComponents();
    Controls = new TWindowControls(*this);
    BuildHelpers();

    // OnCreate. Whatever it lets out is shown and the window comes up all the same.
    RunEvent([this] { FormCreate(this); });
    portPicker_->Describe();
    portPicker_->Settled();
}

// The components go first (TComponent is the later base), while the widgets they
// live in still exist: the com port closes the port and tells the terminal, whose
// window then leaves with its widget.
TFormMain::~TFormMain() {
    // The terminal's widget must not hold the focus as it goes: losing it in the
    // middle of its own destruction calls back into the half-destroyed window host.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    // Before the components: it refers to them, and nothing of it may run while the
    // port closes.
    delete Controls;
    Controls = nullptr;
}

void TFormMain::BuildToolBar() {
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setFixedHeight(kToolBarHeight);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolBar1->setContentsMargins(0, 0, 0, 0);
    ToolBar1->layout()->setContentsMargins(0, 0, 0, 0);
    ToolBar1->layout()->setSpacing(0);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    // The controls sit where the form puts them, in one panel filling the bar.
    auto* panel = new QWidget(ToolBar1);
    panel->setFixedSize(kClientWidth, kToolBarHeight);
    ToolBar1->addWidget(panel);

    ComboPort = new QComboBox(panel);
    ComboPort->setObjectName("ComboPort");
    ComboPort->setEditable(true);
    // Typed text is never added to the list (Enter included).
    ComboPort->setInsertPolicy(QComboBox::NoInsert);
    // No completion: each keystroke is the user's own text (typing "C" must not
    // turn into "COM1").
    ComboPort->setCompleter(nullptr);
    ComboPort->setGeometry(0, 2, 145, 21);
    ComboPort->setFocusPolicy(Qt::ClickFocus);  // TabStop = False
    // Only the user's choices reach the handler (TPortPicker: a picked entry at once,
    // typed text on Enter or when the field loses the focus); the program's own
    // changes are made with the combo box's signals blocked.

    ToolButton2 = new QFrame(panel);
    ToolButton2->setObjectName("ToolButton2");
    ToolButton2->setFrameShape(QFrame::VLine);
    ToolButton2->setFrameShadow(QFrame::Sunken);
    ToolButton2->setGeometry(145, 2, 8, 22);

    ToolButton1 = new QToolButton(panel);
    ToolButton1->setObjectName("ToolButton1");
    ToolButton1->setIcon(QIcon(QPixmap::fromImage(DrawAboutImage())));
    ToolButton1->setIconSize(QSize(16, 16));
    ToolButton1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolButton1->setAutoRaise(true);
    ToolButton1->setFocusPolicy(Qt::NoFocus);
    ToolButton1->setGeometry(153, 2, 23, 22);
    connect(ToolButton1, &QToolButton::clicked, this,
            [this] { RunEvent([this] { ToolButton1Click(this); }); });
}

void TFormMain::BuildComponents() {
    const TMainFormComponents made = LoadMainFormComponents(this);
    AdTerminal1 = made.Terminal;
    ApdComPort = made.ComPort;

    // The terminal fills the client area below the tool bar (Align = alClient) and
    // has the focus first (TabOrder 0).
    auto host = std::make_unique<TQtWindowHost>(this);
    QWidget* widget = host->Widget();
    QWidget* client = host->ClientWidget();
    widget->setObjectName("AdTerminal1");
    AdTerminal1->SetWindowHost(std::move(host));
    setCentralWidget(widget);
    client->setFocus();
}

void TFormMain::BuildHelpers() {
    AdTerminal1->SetMouseSelect(true);
    QWidget* client = static_cast<TQtWindowHost*>(AdTerminal1->WindowHost())->ClientWidget();
    terminalInput_ = std::make_unique<TTerminalInput>(*AdTerminal1, *ApdComPort, client);
    terminalInput_->ShowStatus = [this](const std::string& text) { ShowStatus(text); };
    // New output brings the view back to the bottom (where the cursor ends is enough).
    AdTerminal1->CursorMovedEveryStep = false;
    AdTerminal1->OnCursorMoved = [this, chained = AdTerminal1->OnCursorMoved](
                                     TAdTerminalBuffer* sender, int row, int col) {
        if (chained) chained(sender, row, col);
        if (terminalInput_) terminalInput_->OutputShown();
    };

    portPicker_ = std::make_unique<TPortPicker>(
        ComboPort,
        [this] {
            // Made when there is first something to say; a visible window does not
            // show a bar added later by itself.
            statusBar()->show();
            return statusBar();
        },
        TPortPicker::THooks{[this] { RunEvent([this] { ComboPortChange(this); }); },
                            [this] { FocusTerminal(); },
                            [this] { RunEvent([this] { OpenPort(); }); }});

    TPortReconnector::THooks hooks;
    hooks.ComNumber = [this] { return static_cast<int>(ApdComPort->ComNumber()); };
    hooks.PortOpen = [this] { return ApdComPort->Open(); };
    hooks.ClosePort = [this] {
        ShowReceivedNow(*AdTerminal1);
        ClosePort();
    };
    hooks.ReopenPort = [this] {
        try {
            TAdTerminalBuffer* b = AdTerminal1->ActiveEmulator()->Buffer();
            const int row = b->CursorRow();
            const int col = b->CursorCol();
            ApdComPort->SetOpen(true);
            if (!ApdComPort->Open()) return false;
            // The terminal's attach puts its cursor on the top row; after a reconnect
            // the output goes on below what was shown, so the cursor goes back.
            AdTerminal1->AttachToPort();
            b->tbSetCursorRow(row);
            b->tbSetCursorCol(col);
            return true;
        } catch (...) {
            return false;
        }
    };
    hooks.ShowStatus = [this](const std::string& text) { ShowStatus(text); };
    hooks.ShowNote = [this](const std::string& text) { ShowTerminalNote(*AdTerminal1, text); };
    reconnector_ = std::make_unique<TPortReconnector>(std::move(hooks));
    ApdComPort->SetOnDeviceLost([this](TComponent*, std::uint32_t error) {
        if (reconnector_) reconnector_->DeviceLost(error);
    });
    terminalInput_->ExtendMenu = [this](QMenu& menu) {
        QAction* reconnect = menu.addAction(QStringLiteral("&Reconnect when the device is back"));
        reconnect->setCheckable(true);
        reconnect->setChecked(reconnector_->AutoReconnect());
        QObject::connect(reconnect, &QAction::toggled,
                         [this](bool on) { reconnector_->SetAutoReconnect(on); });
    };
}

void TFormMain::FocusTerminal() {
    if (QWidget* client = static_cast<TQtWindowHost*>(AdTerminal1->WindowHost())->ClientWidget())
        client->setFocus(Qt::OtherFocusReason);
}

void TFormMain::ShowStatus(const std::string& text) {
    statusBar()->show();
    statusBar()->showMessage(QString::fromStdString(text));
}

void TFormMain::FormCreate(TComponent*) {
    setWindowTitle(QString::fromStdString(Application().Title()));
    {
        const QSignalBlocker quiet(ComboPort);
        ComboPort->clear();
        ComboPort->clearEditText();
    }
    int fallback = 0;
    for (int n = 1; n <= static_cast<int>(MaxComSelectPort); ++n) {
        if (!PortAvailable(n)) continue;
        const QSignalBlocker quiet(ComboPort);
        ComboPort->addItem(QString::fromStdString(ComPortName(n)));
        // An editable combo box selects the first entry it is given; the form's list
        // only gets items here, the selection is ShowSelectedPort's.
        ComboPort->setCurrentIndex(-1);
        ComboPort->clearEditText();
        if (fallback == 0) fallback = n;
    }
    ReadComSetting();
    // The fallback is not written back: only a change of selection stores a port.
    if (SelectedCom == 0) SelectedCom = fallback;
    // A port named on the command line is used for this run, not stored.
    if (const auto port = Controls->CommandLinePort()) SelectedCom = *port;
    ShowSelectedPort();
    OpenPort();
}

void TFormMain::ComboPortChange(TComponent*) {
    ClosePort();
    // Everything after "COM": COM12 gives 12. A remainder that is not a number
    // raises the conversion error, which the caller shows; the port stays closed and
    // the stored number and the selection stay as they were.
    SelectedCom = ComNumberFromText(ComboPort->currentText().toStdString());
    WriteComSetting();
    ShowSelectedPort();
    // Another port: no waiting for the old one, and a clean screen to start on.
    if (reconnector_) reconnector_->Stop();
    ScrollScreenIntoScrollback(*AdTerminal1);
    OpenPort();
}

void TFormMain::ToolButton1Click(TComponent*) {
    ShowAboutBox(this);
}

bool TFormMain::PortAvailable(int n) {
    return MainFormPortExists(n);
}

void TFormMain::ReadComSetting() {
    SelectedCom = ReadStoredComNumber();
}

void TFormMain::WriteComSetting() {
    WriteStoredComNumber(SelectedCom);
}

void TFormMain::ShowSelectedPort() {
    const QSignalBlocker quiet(ComboPort);
    const int index = ComboPort->findText(QString::fromStdString(ComPortName(SelectedCom)),
                                          Qt::MatchExactly | Qt::MatchCaseSensitive);
    ComboPort->setCurrentIndex(index);
    if (index < 0) ComboPort->clearEditText();
}

void TFormMain::ClosePort() {
    try {
        ApdComPort->SetOpen(false);
    } catch (...) {
        // Dropped without a word: the port is closed either way, and the open that
        // follows reports any trouble with the device.
    }
    if (Controls) Controls->PortClosed();
}

void TFormMain::OpenPort() {
    try {
        ApdComPort->SetComNumber(static_cast<std::uint16_t>(SelectedCom));
        // The port's own settings; with none stored, 9600 baud 8N1.
        ApplyLineSettings(*ApdComPort, Controls->LineSettingsFor(SelectedCom));
        ApdComPort->SetInSize(1024);
        ApdComPort->SetOutSize(1024);
        ApdComPort->SetOpen(true);
        ApdComPort->PurgeInput();
        ApdComPort->PurgeOutput();
        Controls->PortOpened();
    } catch (...) {
        // One message for every cause: missing port, port in use, the selection
        // dialog cancelled, a setting refused, a purge that failed. The status bar
        // and its Details button say which.
        if (portPicker_) portPicker_->ShowOpenFailure(SelectedCom);
        Controls->PortOpenFailed();
        MessageDlg(PortOpenFailedText(SelectedCom), TMsgDlgType::mtError, mbOK, 0);
    }
}

}  // namespace velmora
