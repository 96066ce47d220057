// The window's controls: the status bar, the window's first size, and what the
// behaviour has them show. The menus and what their items report are in
// WindowControlsMenus.cpp.
#include "app/WindowControls.h"

#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "app/Main.h"
#include "app/StatusBar.h"
#include "comm/AwUser.h"
#include "frontend/MainWindow.h"
#include "frontend/TerminalNotes.h"
#include "platform/SystemError.h"
#include "qt/QtWindowHostWidgets.h"

namespace velmora {

namespace {

TCommandLine& StartLine() {
    static TCommandLine line;
    return line;
}

constexpr int kFixedColumns = 80;
constexpr int kFixedRows = 24;

}  // namespace

void SetStartCommandLine(const TCommandLine& line) {
    StartLine() = line;
}
const TCommandLine& StartCommandLine() {
    return StartLine();
}

TWindowControls::TWindowControls(TFormMain& form) : QObject(&form), form_(form) {
    setObjectName("WindowControls");
    BuildStatusBar();
    BuildMenus();
    // Large trace and log files are written on a thread of their own; a failure
    // there is told here, on this thread.
    SetBackgroundFileWriteFailureHandler([this](const std::string& name, std::uint32_t error) {
        QMetaObject::invokeMethod(
            this,
            [this, name, error] {
                Model().Note("\"" + name +
                             "\" could not be written whole: " + FormatSystemMessage(error));
            },
            Qt::QueuedConnection);
    });
    marker_ = new QPushButton(form_.centralWidget());
    marker_->setObjectName("NewOutputMarker");
    marker_->setFocusPolicy(Qt::NoFocus);
    marker_->setCursor(Qt::PointingHandCursor);
    marker_->setStyleSheet(
        QStringLiteral("QPushButton { background: #fff3b0; color: #202020; border: 1px solid "
                       "#b09000; border-radius: 3px; padding: 2px 8px; }"));
    marker_->hide();
    QObject::connect(marker_, &QPushButton::clicked, this, [this] { Model().ViewToBottom(); });
    form_.centralWidget()->installEventFilter(this);
    SizeWindowForTerminal();
    Model().FitTerminal();
    ShowStatus(Model().Status());
    ShowActions(Model().Actions());
}

TWindowControls::~TWindowControls() {
    SetBackgroundFileWriteFailureHandler(nullptr);
    form_.centralWidget()->removeEventFilter(this);
}

TMainWindow& TWindowControls::Model() const {
    return *form_.Model();
}

void TWindowControls::BuildStatusBar() {
    statusBar_ = new TStatusBar(&form_);
    form_.setStatusBar(statusBar_);
}

// The window starts as wide and high as an 80 x 24 terminal needs, so that the
// first thing a user sees is the whole screen without a horizontal scroll bar.
void TWindowControls::SizeWindowForTerminal() {
    TAdTerminal* t = form_.AdTerminal1;
    auto* view = dynamic_cast<TQtHostFrame*>(form_.centralWidget());
    if (view == nullptr) return;
    if (form_.layout()) form_.layout()->activate();
    // Around the cells: the view's border and the vertical scroll bar, which
    // scrollback keeps; no horizontal one.
    const int border = 2 * view->frameWidth();
    const int wantW =
        kFixedColumns * std::max(1, t->CellWidth()) + border + view->Vert->sizeHint().width();
    const int wantH = kFixedRows * std::max(1, t->CellHeight()) + border;
    const int dw = wantW - view->width();
    const int dh = wantH - view->height();
    if (dw != 0 || dh != 0) form_.resize(form_.width() + dw, form_.height() + dh);
}

void TWindowControls::ShowStatus(const TStatusModel& status) {
    statusBar_->Show(status);
}

void TWindowControls::ShowNewOutputMarker(const std::string& text) {
    if (text.empty()) {
        marker_->hide();
        return;
    }
    marker_->setText(QString::fromStdString(text));
    marker_->adjustSize();
    PlaceMarker();
    marker_->show();
    marker_->raise();
}

// Over the last row, at the right, clear of the vertical scroll bar.
void TWindowControls::PlaceMarker() {
    auto* view = dynamic_cast<TQtHostFrame*>(form_.centralWidget());
    QWidget* area = form_.centralWidget();
    const int bar = view != nullptr && view->Vert->isVisible() ? view->Vert->width() : 0;
    const int margin = 6;
    marker_->move(std::max(0, area->width() - bar - marker_->width() - margin),
                  std::max(0, area->height() - marker_->height() - margin));
}

TPortSettings TWindowControls::Settings() const {
    return Model().PortSettings();
}

TWindowSettings TWindowControls::Window() const {
    return Model().WindowSettings();
}

TReceiveView& TWindowControls::View() {
    return Model().ReceiveView();
}

void TWindowControls::SetReconnecting(bool reconnecting) {
    Model().SetReconnecting(reconnecting);
}

void TWindowControls::ApplyPortSettings(const TPortSettings& s, bool store) {
    Model().ApplyPortSettings(s, store);
}

void TWindowControls::ApplyWindowSettings(const TWindowSettings& s, bool store) {
    Model().ApplyWindowSettings(s, store);
}

void TWindowControls::ClearScreen() {
    Model().ClearScreen();
}

bool TWindowControls::StartCapture(const std::string& file, bool append) {
    Model().StartCapture(file, append);
    return Model().Capturing();
}

void TWindowControls::StopCapture() {
    Model().StopCapture();
}

bool TWindowControls::Capturing() const {
    return Model().Capturing();
}

void TWindowControls::SetTrace(bool on, const std::string& file) {
    Model().SetTrace(on, file);
}

void TWindowControls::SetDispatchLog(bool on, const std::string& file) {
    Model().SetDispatchLog(on, file);
}

void TWindowControls::SetTimestamps(bool on) {
    Model().SetTimestamps(on);
}

void TWindowControls::SetHexView(bool on) {
    Model().SetHexView(on);
}

bool TWindowControls::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_.centralWidget() && event->type() == QEvent::Resize) {
        if (marker_->isVisible()) PlaceMarker();
        // After the control has laid itself out for the new size (a change of its
        // scroll bars is finished by a posted message).
        QTimer::singleShot(0, this, [this] { Model().TerminalAreaResized(); });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velmora
