/* The floor for `kel-tool list`: a plain C program that opens every file of a game folder
 * and reads its header bytes, nothing more. Archives in tags/ and plugins/: the 128-byte
 * header and the table of 64-byte tag headers it announces; files of local/'s group
 * folders: their 64-byte tag header. Prints the number of headers read.
 *
 *     headerread GAMEFOLDER
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned char table[128 + 112 * 65536 + 64 * 65536];

static long readArchives(const char* game, const char* sub) {
    char path[4096];
    long headers = 0;
    snprintf(path, sizeof path, "%s/%s", game, sub);
    DIR* dir = opendir(path);
    if (!dir)
        return 0;
    for (struct dirent* d; (d = readdir(dir));) {
        if (d->d_name[0] == '.')
            continue;
        snprintf(path, sizeof path, "%s/%s/%s", game, sub, d->d_name);
        int fd = open(path, O_RDONLY);
        if (fd < 0)
            continue;
        if (read(fd, table, 128) == 128) {
            /* Entry point count at byte 100, tag count at 102, big-endian; the entry points
             * (112 bytes each) come before the table. */
            long points = (long)table[100] << 8 | table[101];
            long count = (long)table[102] << 8 | table[103];
            ssize_t want = (ssize_t)(112 * points + 64 * count);
            if (pread(fd, table + 128, (size_t)want, 128) == want)
                headers += count;
        }
        close(fd);
    }
    closedir(dir);
    return headers;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: headerread GAMEFOLDER\n");
        return 2;
    }
    const char* game = argv[1];
    long headers = readArchives(game, "tags") + readArchives(game, "plugins");
    char path[4096];
    snprintf(path, sizeof path, "%s/local", game);
    DIR* local = opendir(path);
    for (struct dirent* g; local && (g = readdir(local));) {
        if (g->d_name[0] == '.')
            continue;
        char folder[4096];
        snprintf(folder, sizeof folder, "%s/local/%s", game, g->d_name);
        DIR* dir = opendir(folder);
        if (!dir)
            continue;
        for (struct dirent* d; (d = readdir(dir));) {
            if (d->d_name[0] == '.')
                continue;
            snprintf(path, sizeof path, "%s/%s", folder, d->d_name);
            int fd = open(path, O_RDONLY);
            if (fd < 0)
                continue;
            headers += read(fd, table, 64) == 64;
            close(fd);
        }
        closedir(dir);
    }
    if (local)
        closedir(local);
    printf("%ld\n", headers);
    return 0;
}
