#include "app/Main.h"

#include <QComboBox>
#include <QFrame>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <exception>
#include <memory>

#include "app/AboutBox.h"
#include "app/AppIcon.h"
#include "app/PortPicker.h"
#include "app/RulesDialog.h"
#include "app/StatusBar.h"
#include "app/TerminalInput.h"
#include "app/WindowControls.h"
#include "frontend/MainFormComponents.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "qt/QtWindowHost.h"

namespace velmora {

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
    model_ =
        std::make_unique<TMainWindow>(*this, *AdTerminal1, *ApdComPort, *this, StartCommandLine());
    Controls = new TWindowControls(*this);
    BuildHelpers();

    // OnCreate. Whatever it lets out is shown and the window comes up all the same.
    RunEvent([this] { FormCreate(this); });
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
    // Before the components too: it refers to them.
    terminalInput_.reset();
    model_.reset();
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
    terminalInput_ = std::make_unique<TTerminalInput>(*AdTerminal1, model_->Paster(), client);
    terminalInput_->SendPaste = [this](const std::string& text) { model_->Paste(text); };
    terminalInput_->EditPasteDelays = [this] { Controls->ShowSettingsDialog(); };
    terminalInput_->RunAction = [this](TWindowAction action) {
        RunEvent([this, action] { Controls->RunAction(action); });
    };
    // New output brings the view back to the bottom (where the cursor ends is enough).
    AdTerminal1->CursorMovedEveryStep = false;
    AdTerminal1->OnCursorMoved = [this, chained = AdTerminal1->OnCursorMoved](
                                     TAdTerminalBuffer* sender, int row, int col) {
        if (chained) chained(sender, row, col);
        if (terminalInput_) terminalInput_->OutputShown();
    };

    portPicker_ = std::make_unique<TPortPicker>(
        ComboPort, TPortPicker::THooks{[this] { RunEvent([this] { ComboPortChange(this); }); },
                                       [this] { FocusTerminal(); }});
    Controls->StatusBar()->OnDetails = [this] {
        RunEvent([this] { model_->FailureDetailsClicked(); });
    };
    Controls->StatusBar()->OnHint = [this] { RunEvent([this] { model_->HintClicked(); }); };
    Controls->StatusBar()->OnHintDismissed = [this] {
        RunEvent([this] { model_->HintDismissed(); });
    };
    terminalInput_->ExtendMenu = [this](QMenu& menu) {
        QAction* reconnect = menu.addAction(QStringLiteral("&Reconnect when the device is back"));
        reconnect->setCheckable(true);
        reconnect->setChecked(model_->Actions().AutoReconnect);
        QObject::connect(reconnect, &QAction::toggled,
                         [this](bool on) { model_->SetAutoReconnect(on); });
    };
}

void TFormMain::FocusTerminal() {
    if (QWidget* client = static_cast<TQtWindowHost*>(AdTerminal1->WindowHost())->ClientWidget())
        client->setFocus(Qt::OtherFocusReason);
}

// ---- the view ----------------------------------------------------------------------

void TFormMain::ShowTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
}

void TFormMain::ShowPorts(const std::vector<TPortEntry>& ports, const std::string& text) {
    if (portPicker_) {
        portPicker_->ShowPorts(ports, text);
        return;
    }
    // Before the picker exists (the start-up sequence runs after it is made, but
    // keep the box right all the same).
    const QSignalBlocker quiet(ComboPort);
    ComboPort->clear();
    for (const TPortEntry& p : ports) ComboPort->addItem(QString::fromStdString(p.Name));
    ComboPort->setCurrentIndex(ComboPort->findText(QString::fromStdString(text)));
    if (ComboPort->currentIndex() < 0) ComboPort->clearEditText();
}

void TFormMain::ShowStatus(const TStatusModel& status) {
    if (Controls) Controls->ShowStatus(status);
}

void TFormMain::ShowActions(const TActionModel& actions) {
    if (Controls) Controls->ShowActions(actions);
}

void TFormMain::ShowProfiles(const std::vector<std::string>& names, const std::string& active) {
    if (Controls) Controls->ShowProfiles(names, active);
}

void TFormMain::ShowNewOutputMarker(const std::string& text) {
    if (Controls) Controls->ShowNewOutputMarker(text);
}

void TFormMain::ShowError(const std::string& text) {
    MessageDlg(text, TMsgDlgType::mtError, mbOK, 0);
}

bool TFormMain::ConfirmSharedFile(const std::string& file, const std::string& title) {
    QMessageBox ask(QMessageBox::Warning, QString::fromStdString(title),
                    QStringLiteral("Other users may write to %1, and may have put it there to "
                                   "read what is written into it.\n\nUse it anyway?")
                        .arg(QString::fromStdString(file)),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName("SharedFileQuestion");
    ask.setDefaultButton(QMessageBox::No);
    return ask.exec() == QMessageBox::Yes;
}

void TFormMain::Notify(const std::string& title, const std::string& text) {
    ShowDesktopNotification(title, text);
}

std::optional<std::string> TFormMain::EditRules(const std::string& title, const std::string& text,
                                                const std::string& errors) {
    return RunRulesDialog(this, title, text, errors);
}

bool TFormMain::ShowFailureDetails(const TFailureDetails& details) {
    return portPicker_ && portPicker_->ShowDetails(details);
}

void TFormMain::FormCreate(TComponent*) {
    model_->Start();
}

void TFormMain::ComboPortChange(TComponent*) {
    model_->PortChosen(ComboPort->currentText().toStdString());
}

void TFormMain::ToolButton1Click(TComponent*) {
    ShowAboutBox(this);
}

}  // namespace velmora
