// scoreplaces.cpp: the score's page list and save state, apart from the score
// file's reading and writing so that the native score model has them too.
#include "score/scorefile.h"

ScorePagePlace ScorePagePlaces[kMaxScorePages + 1];
bool ScoreSaved = true;
bool UnsavedNewScore = false;
uint8_t ScoreJustRead = 0;
bool PrintGuitarTabRhythm = true;
int32_t ScorePageWidth254 = 0;
int32_t ScorePageHeight254 = 0;

void ClearScorePagePlaces() {
    for (ScorePagePlace& place : ScorePagePlaces) place = ScorePagePlace();
}
