#pragma once
// What assistive technology reads of the main window beyond Qt's defaults:
// split tool buttons that can be pressed, list ticks that read as named check
// boxes, and names for the parts that have no caption of their own.

class QMainWindow;
class QTableView;

namespace qm::ui {

// Registers the window's accessible interfaces with Qt; once per program,
// before the first widget is asked for its interface.
void InstallAccessibility();

// Column holds each row's tick: the list reads it as a check box per row.
void MarkCheckList(QTableView* List, int Column);

// Names for the tool bars, the progress bar, the Macros page's text areas
// and the page tabs (their captions without padding).
void NameWindowParts(QMainWindow* Window);

}  // namespace qm::ui
