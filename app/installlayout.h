// Where an installed Kel finds what it needs. The build's program folder holds the
// resources beside the program (res/, charmap) and is its own sample game folder; an
// installed program (PREFIX/bin/kel) finds them in PREFIX/share/kel, and the sample game
// that ships in PREFIX/share/kel/sample is copied to the user's data folder on first use,
// because the game folder must be writable (its local folder is where edits go).
#pragma once

#include <string>

namespace kel {

struct ProgramLayout {
    std::string resources; // the folder that holds res/ and charmap; ends in '/'
    bool installed = false;
};

// The layout seen from the program's own folder: resources beside it when its res/
// holds the font, else PREFIX/share/kel/ when that holds it; otherwise the program
// folder (the start-up then says what is missing).
ProgramLayout findProgramLayout(const std::string& programFolder);

// The user's copy of the shipped sample game folder ($XDG_DATA_HOME/kel/sample/, by
// default ~/.local/share/kel/sample/), made from shipped on first use: copied into a
// temporary folder beside it and renamed into place, so a copy cut short is never taken
// for the sample. Returns its path, or "" with error saying why.
std::string userSampleGame(const std::string& shipped, std::string& error);

} // namespace kel
