// What the UI holds of the loading page: the page shown by its own thread
// while a level or a saved game loads. The application gives the UI its
// implementation; a UI made without one holds a page that does nothing.
#pragma once

#include <string>

class LoadingPage {
public:
    virtual ~LoadingPage() = default;
    // Starts drawing the page of the scene file; false when it cannot run.
    virtual bool Start(const char* npPagePath) { return false; }
    // The progress and the line of text; false when no page runs.
    virtual bool SetText(float progress, const char16_t* npText) { return false; }
    // Ends the page; nothing unless it runs.
    virtual void Stop() {}
    virtual bool IsRunning() const { return false; }
    virtual std::u16string GetText() const { return std::u16string(); }
    virtual float GetProgress() const { return 0.0f; }
};
