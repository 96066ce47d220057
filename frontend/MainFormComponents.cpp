/*
 * Builds both components in code and returns bare pointers to them, with the form passed in as
 * their owner. The setters run between BeginLoading and Loaded, and the port must exist before
 * SetComPort can bind the terminal to it.
 */
#include "frontend/MainFormComponents.h"

namespace velmora {

TMainFormComponents LoadMainFormComponents(TComponent* form) {
    TMainFormComponents made;
    TAdTerminal* terminal = made.Terminal = new TAdTerminal(form);
    terminal->SetName("AdTerminal1");
    terminal->BeginLoading();
    TApdComPort* port = made.ComPort = new TApdComPort(form);
    port->SetName("ApdComPort");
    port->BeginLoading();

    port->SetBaud(9600);
    port->SetAutoOpen(false);
    port->SetTraceName("ZOVA.TRC");
    port->SetLogName("ZOVA.LOG");

    terminal->SetCaptureFile("ZIDADADO.CAP");
    terminal->SetCursorType(ctUnderline);
    terminal->SetLazyByteDelay(100);
    terminal->SetMouseSelect(false);
    terminal->SetScrollback(true);
    terminal->SetColor(clWhite);
    TFont font;
    font.Name = "Courier New";
    // Negative in the Windows font convention: 13 pixels of character height, not of the whole
    // cell.
    font.Height = -13;
    font.Color = clBlack;
    font.CharSet = ANSI_CHARSET;
    font.Style = 0;
    terminal->SetFont(font);
    terminal->SetTabStop(true);
    terminal->SetComPort(port);

    terminal->Loaded();
    port->Loaded();
    return made;
}

}  // namespace velmora
