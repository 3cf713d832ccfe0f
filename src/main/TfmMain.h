// The main window: owns the live options, the profile store, the run list,
// the disc checker and the skin choice; carries the menus and the two work
// pages, and opens every other window modally.
#pragma once

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CxList.h"
#include "Engine.h"
#include "MROption.h"
#include "MainAccess.h"
#include "SkinManager.h"

class CxDVDChecker;
class MRProfileList;
class SourceReads;
class QAction;
class QListWidgetItem;
class QUrl;
class SubtitleList;

namespace Ui {
class TfmMain;
}

class TfmMain : public QMainWindow, public MainAccess {
    Q_OBJECT
public:
    static constexpr const char* kSettingsFile = "dastrel.ini";
    static constexpr const char* kHelpFile = "mrhelp.chm";
    // The same guide as HTML pages, for desktops without a CHM viewer.
    static constexpr const char* kHelpGuide = "mrhelp/index.html";

    explicit TfmMain(QWidget* parent = nullptr);
    ~TfmMain() override;

    // MainAccess
    MROption* GetOption() override { return &m_Option; }
    CxList* GetRunList() override { return m_pRunList.get(); }
    MRProfileList* GetProfiles() override { return m_pProfiles.get(); }
    void ApplySkin(skin::SkinManager* skin) override;
    bool ShowOption() override;
    bool UpdateOption(bool bSave, bool bSilent) override;
    QString CurrentSource() override;
    void MarginsFoundFor(const QString& source) override;

    int SkinType() const { return m_nSkinType; }
    skin::SkinManager& Skin() { return skinMain; }

    // Source panel and run list.
    void RefreshDVDList(bool bSilent);
    bool BuildRunList(bool bSilent);
    void ClearRunList();

    Ui::TfmMain* Form() const { return ui.get(); }

protected:
    // Files dropped on the "Video File" page and on the batch list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void InitOption();
    void ConnectHandlers();
    void SetSkinMenuCheck(int skin);
    void SkinItemClick(int skin);
    void QuitClick();
    void OpenHelp();
    void OpenHomePage();

    // Menu handlers that open the other windows.
    void miFileProfClick();
    void miToolsOptionClick();
    void miHelpAboutClick();

    // "Convert One File" page.
    void sbtnDVDRefreshClick();
    void lbChaptersClick(QListWidgetItem* item);
    void rbtnFileClick();
    void rbtnVCDClick();
    void sbtnFileBrowseClick();
    void lbChaptersChanged(QListWidgetItem* item);
    // The sound streams of a DVD source, for the user to choose from, once
    // they have been read.
    void ShowDVDAudio();
    void ShowFileAudio();
    // The DVD page's disc: the drive's VIDEO_TS folder; empty for none.
    QString DVDDiscPath() const;
    // The video file's titles when it is a disc (an image or a copied
    // folder) and they have been read; else nullptr.
    const std::vector<mce::TitleChoice>* FileDiscTitles();
    // "Titles ..." beside a disc source: the user checks the titles (and
    // one title's chapters) to convert.
    void ChooseTitles(const QString& disc, SourceReads& reads);
    // The titles that convert of a disc: the user's choice, else the
    // defaults; waits for the disc's titles when they are not read yet.
    struct TitleRun {
        std::vector<std::int32_t> titles;
        std::int32_t chapterFrom = 0, chapterTo = 0;
    };
    TitleRun TitlesToConvert(const QString& disc, SourceReads& reads);
    // The "Titles ..." buttons follow the sources they belong to.
    void ShowTitlesButtons();
    // Batch rows for a disc, one per title it converts by default.
    void AddDiscRows(const QString& disc, const QString& output, std::set<std::string>* taken);
    // The source the windows act on may have changed (typed, browsed,
    // dropped, checked, another page): what followed the previous one
    // follows this one.
    void SourceChanged();
    // Margins Detect found for a source the windows no longer act on are
    // cleared, cropping off; margins the user typed stay.
    void MarginsFollowSource();
    // A source was chosen: the output takes its name unless the user named
    // the output.
    void OutputFollows(const QString& source);
    void sbtnBrowseClick();
    void UpdateCustomSize();
    // A custom frame the engine can take; otherwise says which and refuses.
    bool CustomSizeFits(std::int32_t nWidth, std::int32_t nHeight);
    // The batch page's copies of what the options dialog edits.
    void ShowBatchQualityAndMargins();
    void schkSizeClick();
    void sbtnConvertClick();

    // "Batch Convert" page.
    void sbtnAddFileClick();
    void sbtnDelFileClick();
    void sbtnDetectClick();
    void sbtnBatchConvertClick();
    bool ConfirmBatchOutputs();
    void miFileOneClick();
    void miFileBatchClick();

    // Drag and drop.
    void AcceptDrops();
    void DropOnFilePage(const QList<QUrl>& urls);
    void DropOnBatchList(const QList<QUrl>& urls);

    // Shows a path that does not fit a RunItem or MROption field and says so.
    bool PathFits(const QString& path, const QString& what);
    QString DVDTitlePath(const char* szFileName) const;

    std::unique_ptr<Ui::TfmMain> ui;
    skin::SkinManager skinMain;

    MROption m_Option;
    std::unique_ptr<MRProfileList> m_pProfiles;
    std::unique_ptr<CxTypedList<RunItem>> m_pRunList;
    std::unique_ptr<CxDVDChecker> m_pDVDChecker;
    // Reads of the disc's titles (until "&Refresh") and of the typed or
    // chosen video file (until another is chosen), off the window's thread.
    std::unique_ptr<SourceReads> m_pDiscReads;
    std::unique_ptr<SourceReads> m_pFileReads;
    // The video file path last taken: typing is looked at when it ends.
    QString m_sSettledFile;
    QString m_sSettledVCD;
    // What each sound list shows the streams of; a later answer for the
    // same source leaves the user's choice alone.
    QString m_sDVDAudioShown;
    QString m_sFileAudioShown;
    // The title whose size the label shows; its length follows when read.
    QString m_sSizeShownFor;
    // The titles the user chose of a disc (until the source changes).
    struct ChosenTitles {
        QString disc;
        TitleRun run;
    } m_chosenTitles;
    // The run list holds several titles of the page's disc, each with its
    // own output: they convert one after the other.
    bool m_bTitleRun = false;
    // The margins Detect found and the source they belong to; empty when
    // the margins are the user's own.
    struct FoundMargins {
        QString source;
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    } m_found;
    std::unique_ptr<SubtitleList> m_pSubtitles;    // the Video File page's list
    std::unique_ptr<SubtitleList> m_pDVDSubtitles; // the DVD page's, for the checked title
    QString m_sDVDSubtitlesFor;                    // the title it lists
    QString m_sFileSubtitlesFor;                   // the source (and title) the file page's list lists
    std::int32_t m_nSkinType = 1;
    // The output OutputFollows last gave; while the edit holds it, the next
    // source renames it.
    QString m_sFollowedOutput;
};
