// The titles of a disc, for the user to check the ones to convert; with one
// title checked, the chapters of it (from, to) too. The caller gives the
// titles as read and the checks to start with, and reads the choice back.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine.h"
#include "SkinManager.h"

class MainAccess;

namespace Ui {
class TfmTitles;
}

class TfmTitles : public QDialog {
    Q_OBJECT
public:
    struct Choice {
        std::vector<std::int32_t> titles; // numbers, in the disc's order
        std::int32_t chapterFrom = 0;     // of the one title; 0 and 0: all of it
        std::int32_t chapterTo = 0;
    };

    TfmTitles(MainAccess& main, QWidget* owner);
    ~TfmTitles() override;

    void SetTitles(const std::vector<mce::TitleChoice>& titles, const Choice& checked);
    const Choice& Chosen() const { return m_chosen; }

private:
    void FormCreate();
    void sbtnOKClick();
    // The chapter range is there for one checked title only.
    void ShowChapters();
    std::vector<std::int32_t> Checked() const;

    std::unique_ptr<Ui::TfmTitles> ui;
    MainAccess& m_main;
    skin::SkinManager skinMain;
    std::vector<mce::TitleChoice> m_titles;
    Choice m_chosen;
};
