// Writes every picture and sound of the clock, and its window icon, under
// the directory named on the command line (the repository root for the
// committed files). The same program always writes the same bytes.
#include "tools/pictures.h"
#include "tools/sounds.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_assets DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    const char *folders[] = {"/IMAGE", "/IMAGE_2X", "/SOUND", "/icon"};
    for (const char *folder : folders)
        mkdir((dir + folder).c_str(), 0755);
    MakePictures(dir);
    MakeSounds(dir);
    return 0;
}
