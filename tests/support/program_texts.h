#pragma once
// The captions of the program's windows, as the user reads them (blanks and spelling included):
// what the tests look for on the screen and in what the export shows.
#include <string>

inline const std::string CAPTION = "Pictrim V 1.00 (KQ) ";
inline const std::string FINISHED_CAPTION = "---Folder on Deskstop!--";
inline const std::string INCOMPLETE_CAPTION = "Pictrim: the export is incomplete";
inline const std::string CANCEL_CAPTION = "CANCELING PROGRAM Y/N";
