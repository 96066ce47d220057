// The port selection dialog drawn with Qt, on the offscreen platform, answered by a
// short polling timer armed before the dialog runs.
#include "qt/QtComSelectDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "comm/AdExcept.h"
#include "comm/AdPort.h"
#include "qt/QtApplication.h"
#include "support/VirtualSerialPort.h"

namespace velmora {
namespace {

// Runs act on the dialog as soon as it is the active modal widget.
void AnswerDialog(std::function<void(QtComSelectDialog&)> act) {
    // On the heap because this function returns before the dialog runs. Each call answers one
    // dialog, so a test that opens two has to call it twice, each time just before the dialog.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // The cast gives null both when no widget is modal and when the modal one is of another
        // type; either way the next tick tries again.
        auto* dialog = dynamic_cast<QtComSelectDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Stopped before act runs, so act is called once even if it lets events through. The timer
        // is inside its own signal here, hence deleteLater instead of delete.
        timer->stop();
        timer->deleteLater();
        act(*dialog);
    });
    timer->start();
}

class QtComSelectDialogTest : public testing::Test {
  protected:
    // The tests choose the second port, COM12: index 0 is selected when the dialog opens, so
    // getting COM3 back would not prove that a choice was taken over.
    QtComSelectDialogTest() {
        ports_.Add(3);
        ports_.Add(12);
    }
    test::VirtualSerialPorts ports_;
};

TEST_F(QtComSelectDialogTest, ListsThePortsAndEnterChoosesOk) {
    TComSelectForm form(nullptr);
    bool checked = false;
    AnswerDialog([&](QtComSelectDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Select Port");
        EXPECT_EQ(d.size(), QSize(220, 131));
        QComboBox* list = d.PortsComboBox();
        EXPECT_FALSE(list->isEditable());
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->itemText(0), "COM3");
        EXPECT_EQ(list->itemText(1), "COM12");
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_EQ(list->geometry(), QRect(8, 64, 201, 21));
        EXPECT_EQ(d.OkButton()->text(), "OK");
        EXPECT_TRUE(d.OkButton()->isDefault());
        EXPECT_EQ(d.AbortButton()->text(), "Cancel");
        EXPECT_FALSE(d.AbortButton()->isDefault());

        // The two labels inside a lowered box.
        QStringList labels;
        for (QLabel* label : d.findChildren<QLabel*>()) labels << label->text();
        EXPECT_TRUE(labels.contains("The configured serial port is not valid."));
        EXPECT_TRUE(labels.contains("Please choose another port."));
        QFrame* bevel = nullptr;
        // QLabel derives from QFrame, so the search returns the labels as well. Comparing the
        // meta-object keeps only an object whose class is QFrame itself.
        for (QFrame* f : d.findChildren<QFrame*>())
            if (f->metaObject() == &QFrame::staticMetaObject) bevel = f;
        ASSERT_NE(bevel, nullptr);
        EXPECT_EQ(bevel->frameShadow(), QFrame::Sunken);
        EXPECT_EQ(bevel->geometry(), QRect(8, 8, 201, 42));

        // Escape closes nothing.
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_TRUE(d.isVisible());

        // The list takes COM12; Enter pressed there goes to the default button.
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(list->currentIndex(), 1);
        // Set before the key press that ends the dialog; checked after the call, it proves that
        // the callback ran this far.
        checked = true;
        QTest::keyClick(list, Qt::Key_Return);
    });
    EXPECT_EQ(ExecComSelectDialog(form), mrOk);
    EXPECT_TRUE(checked);
    EXPECT_EQ(form.SelectedComNumber(), 12);
}

TEST_F(QtComSelectDialogTest, CancelAndClosingAreNotOk) {
    TComSelectForm form(nullptr);
    // The button reads "Cancel" but answers mrAbort, while closing the window gives mrCancel. Code
    // that tests for mrCancel alone would miss the button.
    AnswerDialog([](QtComSelectDialog& d) { QTest::mouseClick(d.AbortButton(), Qt::LeftButton); });
    EXPECT_EQ(ExecComSelectDialog(form), mrAbort);
    AnswerDialog([](QtComSelectDialog& d) { d.close(); });
    EXPECT_EQ(ExecComSelectDialog(form), mrCancel);
}

TEST_F(QtComSelectDialogTest, APortWithoutNumberOpensThePortChosenInTheDialog) {
    // The backend and the dialog registration outlast this test, so the previous backend is kept
    // and both are put back at the end.
    auto previous = Application().SetBackend(std::make_shared<TQtApplicationBackend>());
    RegisterQtComSelectDialog();
    TApdComPort port(nullptr);
    AnswerDialog([](QtComSelectDialog& d) {
        d.PortsComboBox()->setCurrentIndex(1);
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    // The port has no number yet, so opening it brings up the dialog and blocks until the timer
    // answers. Index 1 is COM12, which the port then takes as its own number.
    port.SetOpen(true);
    EXPECT_EQ(port.ComNumber(), 12);
    EXPECT_EQ(port.State(), cpsOpen);
    port.SetOpen(false);

    // Number 0 means that no port is chosen, so the next opening asks again; aborting the dialog
    // then surfaces as ENoPortSelected.
    port.SetComNumber(0);
    AnswerDialog([](QtComSelectDialog& d) { QTest::mouseClick(d.AbortButton(), Qt::LeftButton); });
    EXPECT_THROW(port.SetOpen(true), ENoPortSelected);
    RegisterQtDialog("TComSelectForm", {});
    Application().SetBackend(previous);
}

}  // namespace
}  // namespace velmora
