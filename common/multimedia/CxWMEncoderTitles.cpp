// The session's side of a disc's titles: listing them and choosing one.
#include "CxWMEncoder.h"

bool CxWMEncoder::SetDvdTitle(WMEncGroup* pGroup, std::int32_t nTitle)
{
    if (!pGroup || !pGroup->pVideoSrc)
        return false;
    m_hr = pGroup->pVideoSrc->SetDvdTitle(nTitle);
    return mce::Succeeded(m_hr);
}

bool CxWMEncoder::SetChapters(WMEncGroup* pGroup, std::int32_t nFrom, std::int32_t nTo)
{
    if (!pGroup || !pGroup->pVideoSrc)
        return false;
    m_hr = pGroup->pVideoSrc->SetChapters(nFrom, nTo);
    return mce::Succeeded(m_hr);
}

bool CxWMEncoder::GetDvdTitles(const char* szPath, std::vector<mce::TitleChoice>* pTitles)
{
    if (pTitles)
        pTitles->clear();
    if (!m_pRuntime || !szPath || !*szPath || !pTitles)
        m_hr = m_pRuntime ? mce::rc::InvalidArg : mce::rc::NotInitialized;
    else
        m_hr = m_pRuntime->GetDvdTitles(szPath, pTitles);
    return mce::Succeeded(m_hr);
}
