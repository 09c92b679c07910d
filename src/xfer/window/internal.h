#pragma once
// Shared by the transfer dialogs and the services behind them.
#include "platform/dialog.h"
#include "platform/gdi.h"

namespace xfer::detail {

// Paints the percentage bar of `dialog` as the engine last set it.
void paint_bar_of(ui::Dialog& dialog, gdi::DC& dc, const ui::Rect& area);
// The dialog has ended: its bar is no longer shown anywhere.
void forget_bar(ui::Dialog& dialog);

// The file selection dialog (200): 1 when it wrote a list file.
int FILSEL(ui::Window* owner);
ui::DialogTemplate filsel_template();

}  // namespace xfer::detail
