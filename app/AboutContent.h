#pragma once

#include <QByteArray>

class TZoAboutDialog;

// The program's About content: caption, text lines, link, picture and sound. The
// picture and the sound are drawn and synthesised here at run time, so the tree
// carries no binary files for them.

// Fills dialog with the program's caption, lines, link, colours, picture and sound.
void FillAboutContent(TZoAboutDialog& dialog);

// A 172 x 189 quill on a dark ground, as PNG file bytes.
QByteArray AboutPicture();
// A soft two-note chime of 1.5 s: a RIFF WAVE file, 16 000 Hz, 2 channels, 32-bit PCM.
QByteArray AboutSound();
