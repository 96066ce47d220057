// The window as its description places it, and the About box.
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "MainWindowSupport.h"
#include "app/AboutBox.h"
#include "app/SendingBars.h"
#include "app/WindowControls.h"
#include "frontend/VersionInfo.h"

namespace velmora::test {

namespace {

TEST_F(MainWindowTest, PlacesItsControlsAsDescribed) {
    ports.Add(1);
    Start();
    EXPECT_EQ(form->windowTitle(), "Velmora");
    // The designed 620 pixels show only 75 of the terminal's 80 columns at its font:
    // the window is as wide and high as the whole 80 x 24 screen needs, with the
    // status bar below it.
    EXPECT_GE(form->width(), 620);
    EXPECT_EQ(form->ToolBar1->geometry(), QRect(0, 0, form->width(), 29));
    const QPoint comboAt = form->ComboPort->mapTo(form->ToolBar1, QPoint(0, 0));
    EXPECT_EQ(QRect(comboAt, form->ComboPort->size()), QRect(0, 2, 145, 21));
    EXPECT_TRUE(form->ComboPort->isEditable());
    EXPECT_EQ(form->ToolButton2->mapTo(form->ToolBar1, QPoint(0, 0)).x(), 145);
    EXPECT_EQ(form->ToolButton2->width(), 8);
    EXPECT_EQ(form->ToolButton1->mapTo(form->ToolBar1, QPoint(0, 0)), QPoint(153, 2));
    EXPECT_EQ(form->ToolButton1->iconSize(), QSize(16, 16));
    EXPECT_FALSE(form->ToolButton1->icon().isNull());
    // The terminal fills the rest down to the macro bar over the status bar, and has
    // the focus.
    const QWidget* terminal = form->centralWidget();
    const QToolBar* macros = form->Controls->SendingBars()->MacroBar();
    EXPECT_EQ(macros->geometry().bottom() + 1, form->statusBar()->geometry().top());
    EXPECT_EQ(terminal->geometry(), QRect(0, 29, form->width(), macros->geometry().top() - 29));
    EXPECT_EQ(form->AdTerminal1->FullCols(), 80);
    EXPECT_EQ(form->AdTerminal1->FullRows(), 24);
    EXPECT_FALSE(form->AdTerminal1->HorzBarShown());
    EXPECT_EQ(form->AdTerminal1->ComPortComponent(), form->ApdComPort);
    EXPECT_EQ(form->AdTerminal1->Color(), clWhite);
    EXPECT_EQ(form->AdTerminal1->Font().Name, "Courier New");
    EXPECT_EQ(form->AdTerminal1->Font().Height, -13);
    EXPECT_EQ(form->AdTerminal1->Font().Color, clBlack);
    EXPECT_EQ(form->AdTerminal1->CursorType(), ctUnderline);
    EXPECT_EQ(form->AdTerminal1->LazyByteDelay(), 100);
    // Text can be selected with the mouse, for Copy.
    EXPECT_TRUE(form->AdTerminal1->MouseSelect());
    EXPECT_TRUE(form->AdTerminal1->Scrollback());
    EXPECT_FALSE(form->ApdComPort->AutoOpen());
    EXPECT_EQ(TerminalWidget(), QApplication::focusWidget());
}

TEST(VersionInfo, TheProgramsBlock) {
    const TVersionInfo& info = ProgramVersionInfo();
    EXPECT_EQ(info.ProductName, "Velmora");
    EXPECT_EQ(info.InternalName, "Velmora");
    EXPECT_EQ(info.FileVersion, "1.0.0.0");
    EXPECT_EQ(info.ProductVersion, "1.0.0.0");
    EXPECT_NE(info.LegalCopyright.find(info.CompanyName), std::string::npos);
    EXPECT_FALSE(info.URL.empty());
    // A disclaimer of two sentences.
    EXPECT_EQ(std::count(info.Comments.begin(), info.Comments.end(), '.'), 2);
}

TEST(VersionInfo, ParsingSkipsWhatIsNotAField) {
    const TVersionInfo info = ParseVersionInfo(
        "; comment\r\n\nProductName=A=B\r\nno equals sign\nUnknown=x\nFileVersion=2.0\n");
    EXPECT_EQ(info.ProductName, "A=B");
    EXPECT_EQ(info.FileVersion, "2.0");
    EXPECT_EQ(info.Comments, "");
}

TEST_F(MainWindowTest, TheAboutButtonShowsTheAboutBoxModallyAndCentred) {
    VirtualSerialPort& com1 = ports.Add(1);
    Start();
    std::vector<std::string> texts;
    QRect boxArea;
    ModalAnswerer answerer([&](QWidget* w) {
        auto* box = dynamic_cast<TAboutBox*>(w);
        ASSERT_NE(box, nullptr);
        texts = {box->NameLabel()->text().toStdString(), box->VersionLabel()->text().toStdString(),
                 box->CommentsLabel()->text().toStdString()};
        boxArea = box->frameGeometry();
        box->OkButton()->click();
    });
    form->ToolButton1->click();
    ASSERT_EQ(answerer.Seen.size(), 1u);
    const TVersionInfo& info = ProgramVersionInfo();
    EXPECT_EQ(texts, (std::vector<std::string>{"Velmora", "Version 1.0.0.0", info.Comments}));
    const QPoint screenMiddle = form->screen()->availableGeometry().center();
    // Within the rounding of halving odd sizes on both sides.
    EXPECT_LE((boxArea.center() - screenMiddle).manhattanLength(), 4);
    // Nothing else happened: the port is still open and nobody was told anything.
    EXPECT_TRUE(form->ApdComPort->Open());
    EXPECT_TRUE(backend->Messages.empty());
    ASSERT_TRUE(WaitFor([&] { return form->AdTerminal1->Attached(); }));
    ASSERT_TRUE(com1.Write("still here"));
    EXPECT_TRUE(WaitFor([&] { return Screen(1) == "still here"; })) << Screen();
}

}  // namespace

}  // namespace velmora::test
