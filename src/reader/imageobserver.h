#pragma once

// Told how far a whole-image transfer has got, after each byte; on the thread that runs it.
class ImageObserver
{
public:
    virtual ~ImageObserver() = default;

    // done of total steps (a load that checks its work has two for each byte).
    virtual void progressed(int done, int total) = 0;
};
