#pragma once
// Uploads a track through the selected cable backend with the SPC worker
// that the window uses too.

#include "jukebox.h"
#include "upload.h"

// Opens the cable (FT_OpenEx through the selected backend) for each track,
// runs SpcUploadThread on its own thread and closes the cable again.
class CableTrackUploader : public TrackUploader {
public:
    explicit CableTrackUploader(WireForm form = WireForm::Plain) : m_form(form) {}
    UploadOutcome upload(const Track& track, const std::function<void(int)>& progress, std::string& detail) override;

private:
    const WireForm m_form;
};

