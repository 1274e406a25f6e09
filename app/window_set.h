#pragma once

// The program's six windows. createWindowSet() creates Form1 ... Form6 in this order through
// the application object (which must be a toolkit::Application); Form1 is the main window.
// destroyWindowSet() deletes them in reverse order, sets the globals to null and clears
// CatalogRef, so that the set can be created again (the window tests do).
void createWindowSet();
void destroyWindowSet();
