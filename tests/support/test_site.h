#pragma once

#include "support/local_http_server.h"

#include <QString>

#include <memory>

// A small media site on 127.0.0.1 for end-to-end runs of the real engine: an HLS master with
// 360p, 720p and 1080p renditions sharing one audio group, a poster JPEG, and a page whose
// <title>, og:title, og:image and <video> (poster and source) point at them, plus a link to a
// page that answers 404. The media are made with FFmpeg once per build tree and reused.
class TestSite {
public:
    TestSite();
    TestSite(const TestSite&) = delete;
    TestSite& operator=(const TestSite&) = delete;

    // False when the media could not be made; error() says why.
    [[nodiscard]] bool ready() const { return _server != nullptr; }
    [[nodiscard]] QString error() const { return _error; }

    [[nodiscard]] QString page_url() const;
    [[nodiscard]] QString master_url() const;
    [[nodiscard]] QString poster_url() const;
    [[nodiscard]] QString missing_url() const;
    // A page with two embedded videos (the engine numbers them 1 and 2 and gives them the page's
    // address), and a feed listing the clip page and that page by their own addresses.
    [[nodiscard]] QString two_videos_url() const;
    [[nodiscard]] QString feed_url() const;
    static QString two_videos_title();
    // The poster as served, for comparing a saved copy.
    [[nodiscard]] QString poster_path() const;
    [[nodiscard]] LocalHttpServer& server() { return *_server; }

    // The folder the media are kept in between runs.
    static QString media_dir();
    // The page's title as written in it (the engine appends " (1)" for the first embedded video).
    static QString page_title();

private:
    std::unique_ptr<LocalHttpServer> _server;
    QString _error;
};
