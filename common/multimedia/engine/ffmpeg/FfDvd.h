// A DVD film read the way a player reads it: from the disc's own tables (the
// IFO files), a title as its program chain plays its cells, out of the title
// set's VOB files taken as one. Works on a drive, an .iso image or a copied
// VIDEO_TS folder alike (libdvdread), with no mounting.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine.h"
#include "FfRead.h"

namespace mce::ff {

// Sectors of 2048 bytes in the title set's VOB files joined, both ends in.
// An interleaved cell shares that stretch with another version's or angle's
// cells, unit by unit: its own units are those whose navigation packets
// carry its VOB and cell ids.
struct DvdCell {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool interleaved = false;
    std::uint16_t vobId = 0;
    std::uint8_t cellId = 0;
    std::vector<DvdCell> otherAngles{}; // of an angle block: angles 2, 3 ... in order
};

struct DvdAudio {
    int streamId = 0;     // as FFmpeg's MPEG demuxer numbers its stream
    std::string language; // two letters, empty when the disc does not say
    bool commentary = false;
};

// A subtitle stream of a title: its subpictures in private stream 1.
struct DvdSubpicture {
    int streamId = 0;     // 0x20 + the stream number that serves the title's picture shape
    std::string language; // two letters, empty when the disc does not say
    int kind = 0;         // the disc's code extension: 1 normal, 2 large, 9 forced, 13 commentary, ...
};

struct DvdTitle {
    int number = 0;             // the disc's own numbering, from 1
    int titleSet = 0;           // its VTS
    std::vector<DvdCell> cells; // in play order, the first angle's (the others' with it)
    std::int64_t lengthUs = 0;  // from the program chain
    std::vector<std::int64_t> chaptersUs;
    std::vector<DvdAudio> audio;
    std::vector<std::string> subtitles;     // their languages, two letters or empty, in the disc's order
    std::vector<DvdSubpicture> subpictures; // the same streams
    // The subpictures' colour table, 0x00YYCrCb each, from the title's
    // first program chain.
    std::array<std::uint32_t, 16> palette{};
    int angles = 1;
};

// Chapters of a title, both ends in, from 1; 0 and 0: the whole title.
struct DvdChapters {
    int from = 0;
    int to = 0;
};

// Whether the path names a DVD rather than a file: a folder holding
// VIDEO_TS, the VIDEO_TS folder itself, an .iso image or a drive.
bool IsDvd(const std::string& path);

// The titles a user can be offered, in the disc's order: a title with broken
// addresses or a cell table out of range is left out, so is one under 10
// seconds unless no title is longer (a disc of short clips), and
// of two titles that play the same cells only the first is kept (all of them
// with keepDuplicates, for a listing that says which they are). Fails with
// rc::DvdTablesDamaged when the disc has tables but no title is left.
Result ReadDvdTitles(const std::string& disc, std::vector<DvdTitle>* titles, bool keepDuplicates = false);

// The main feature: the longest title (the first of equals).
const DvdTitle* MainFeature(const std::vector<DvdTitle>& titles);

// For a title file VTS_nn_k.VOB (k from 1) of a VIDEO_TS folder: the folder
// and the longest title whose first cell lies in that file; null when the
// path is no such file or no title starts in it.
const DvdTitle* TitleStartingIn(const std::string& vobPath, const std::vector<DvdTitle>& titles);
bool IsTitleVob(const std::string& path, std::string* folder);

// The language the user reads, from the locale: two letters, or empty.
std::string UserLanguage();

// The sound a user would choose: the first normal stream in the language
// given (two letters), else the title's first; null without sound.
const DvdAudio* ChooseAudio(const DvdTitle& title, const std::string& language);

// A subtitle stream's kind in a word ("large", "children's", "captions",
// "forced", "commentary"); empty for a normal one.
std::string DvdSubpictureKind(int kind);
// A title's colour table as FFmpeg's DVD subtitle decoder takes it: 16
// colours "rrggbb,...".
std::string DvdPaletteOption(const std::array<std::uint32_t, 16>& palette);

// The title a source stands for: a disc's main feature, or with wholeTitle
// the title a title file starts; for a disc, titleNumber (from 1) names the
// title instead. Null with rc::False when the source is no DVD title, with
// rc::InvalidArg when the disc has no such title to offer; null with a
// failure when its tables cannot be read.
const DvdTitle* TitleOfSource(const std::string& path, bool wholeTitle, std::vector<DvdTitle>* titles,
                              std::string* disc, Result* result, int titleNumber = 0);

// Where a title's chapters from..to start and how long they play, the first
// starting at 0; rc::InvalidArg for chapters the title does not have.
Result ChapterSpan(const DvdTitle& title, const DvdChapters& chapters, std::int64_t* lengthUs,
                   std::vector<std::int64_t>* startsUs);

// The title's cells at the angle given (from 1; an angle the title does not
// have reads the first) one after another, for reading that seeks to
// samples (crop detection, loudness): of an interleaved cell only its own
// units are read, as a player would. Positions are those of the cells as
// they lie, so a sample point lands where it would in them; reading on from
// it steps over the other units. Fails with rc::DvdCopyProtected when its
// sectors are scrambled: nothing here can unscramble them.
Result OpenDvdTitle(const std::string& disc, const DvdTitle& title, std::unique_ptr<SourceReader>* reader,
                    int angle = 1);

// The title as a player plays it, at the angle given (from 1), read from
// its start to its end only. Fails with rc::DvdCopyProtected when its start
// is scrambled or the drive refuses to read it, rc::InvalidArg for an angle
// the title does not have; scrambled sectors later fail the read with the
// same result (SourceReader::FaultResult), and so does rc::DvdTablesDamaged
// for a title whose commands or cells never end. With chapters, only those
// chapters play.
Result PlayDvdTitle(const std::string& disc, const DvdTitle& title, int angle, std::unique_ptr<SourceReader>* reader,
                    const DvdChapters& chapters = {});

// Held while a disc is opened: libdvdread sets up its reading functions
// (and looks for a decryption library) in globals of its own on every open,
// and the windows read discs' tables from worker threads.
std::mutex& DvdOpenLock();

// Whether a 2048-byte sector's first packet is marked scrambled.
bool DvdSectorScrambled(const std::uint8_t* sector);

} // namespace mce::ff
