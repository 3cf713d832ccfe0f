// "&Detect" beside the crop margins: the black borders of a source, found by
// the engine while the window shows a busy cursor. Shared by the options
// dialog and the batch page.
#pragma once

#include <QString>

#include "Engine.h"

class QWidget;

enum class BorderFinding {
    Found,    // the margins hold the borders
    None,     // the source has none: the margins are all 0
    Unknown,  // too few of its pictures could be judged to tell
    NotAsked, // no source, or its picture could not be read
};

// Found, with the margins, when the source has borders; None, with the
// margins all 0, when it has none. Otherwise tells the user, owned by owner:
// that there was no source, that its picture could not be read (in the
// engine's words), or that it could not be told. "No black borders were
// found." is said for None too.
BorderFinding DetectBorders(QWidget* owner, const QString& source, mce::CropMargins* margins);
