// The least a command that lists a MIDI file's tracks must do, with the C library alone: read the file
// into memory once and walk every event of every track (delta times, running status, meta and
// system-exclusive events skipped by their lengths), then print the events of each track. The
// anchor of the load benchmark's `tracks` figure.

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* file = fopen(argv[1], "rb");
    if (!file) return 1;
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    unsigned char* bytes = static_cast<unsigned char*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (!bytes || fread(bytes, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size)) return 1;
    fclose(file);
    const unsigned char* p = bytes + 14;
    const unsigned char* const end = bytes + size;
    int track = 0;
    while (end - p >= 8 && p[0] == 'M' && p[1] == 'T' && p[2] == 'r' && p[3] == 'k') {
        const unsigned long length = (static_cast<unsigned long>(p[4]) << 24) |
                                     (static_cast<unsigned long>(p[5]) << 16) |
                                     (static_cast<unsigned long>(p[6]) << 8) | p[7];
        p += 8;
        const unsigned char* const trackEnd = static_cast<unsigned long>(end - p) < length ? end : p + length;
        unsigned char status = 0;
        long events = 0;
        while (p < trackEnd) {
            for (int i = 0; i < 4 && p < end; ++i) {
                if ((*p++ & 0x80) == 0) break;
            }
            if (p < end && (*p & 0x80)) status = *p++;
            const unsigned char kind = status & 0xF0;
            if (status == 0xFF || status == 0xF0 || status == 0xF7) {
                if (status == 0xFF) ++p;
                unsigned long skip = 0;
                for (int i = 0; i < 4 && p < end; ++i) {
                    const unsigned char b = *p++;
                    skip = (skip << 7) | (b & 0x7F);
                    if ((b & 0x80) == 0) break;
                }
                p += skip < static_cast<unsigned long>(end - p) ? skip : static_cast<unsigned long>(end - p);
            } else if (kind == 0xC0 || kind == 0xD0) {
                p += 1;
            } else if (kind >= 0x80) {
                p += 2;
            }
            ++events;
        }
        printf("%02d %ld\n", ++track, events);
    }
    free(bytes);
    return 0;
}
