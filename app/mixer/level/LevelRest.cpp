/*
 * Remembers whether all-zero levels were already reported, and suppresses repeats.
 */
#include "LevelRest.h"

bool LevelRest::shouldEmit(bool allZero)
{
    if (allZero && m_zeroSaid)
        return false;
    m_zeroSaid = allZero;
    return true;
}

void LevelRest::forget()
{
    m_zeroSaid = false;
}
