#pragma once
// The screen image: the rows the window shows, as a plain text file.
#include <string>

namespace ui {
class Window;
}

// The image's bytes: screen_rows lines of the line store from the view
// position on, 80 or 132 characters each (one per cell) and CR LF; controls
// and blanks as blanks, special-graphics line pieces as '-', '|' and '+'.
std::string screen_image_text();

// The file-name dialog (110) as "Save Screen Image": Ok writes the image.
int SCRCAPTURE(ui::Window* owner);

// File > Screen Image... (1060): the dialog, with reception stopped meanwhile.
void cmd_screen_image(ui::Window* hwnd);
