#pragma once
// What both programs set when they start, beside the locale: the program's icon for every window.
//
// No application display name is set: Qt would append it to every window title ("Modello TFR/1 —
// Velmora") and cut short dialog captions with it; each window shows its own caption, and the main
// window its own ("Velmora") with the active document as the MDI area adds it.
#include <QIcon>

// The program's icon (drawn for Velmora, in 16 to 256 pixels), from the program's resources.
QIcon VorProgramIcon();
// Makes it the icon of every window of the process, dialogs included; nothing without a
// QGuiApplication (the batch program without widgets).
void VorSetProgramIcon();
