// "&Detect" beside the crop margins: the black borders of a source, found by
// the engine while the window shows a busy cursor. Shared by the options
// dialog and the batch page.
#pragma once

#include <QString>

#include "Engine.h"

class QWidget;

// True with the margins the engine found, all 0 when it found none (and the
// user is told "No black borders were found."). False, with the user told
// why (owned by owner), when there was no answer: no source, or a picture
// that could not be read (in the engine's words).
bool DetectBorders(QWidget* owner, const QString& source, mce::CropMargins* margins);
