#pragma once

// The program's name and picture on the desktop. The application name is the class of its
// windows (WM_CLASS), by which the desktop ties them to the menu entry; the desktop file name
// is the entry's own name (ru.skladgp.Warehouse.desktop); the icon is every window's icon.
inline constexpr const char *kApplicationName = "sklad-gp";
inline constexpr const char *kDesktopFileName = "ru.skladgp.Warehouse";
// The program's name as its users read it: the title of its message boxes, and the menu entry's.
inline constexpr const char *kProgramTitle = "Склад готовой продукции";

// Needs the application object; call it before the first window is created.
void applyDesktopIdentity();
