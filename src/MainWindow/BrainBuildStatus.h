#pragma once

// Whether the archive already has a generated 2vo Vorez: `notBuilt` with the number of meeting
// sources while no generated page exists, `built` with the number of generated pages after.
struct BrainBuildStatus {
    enum class Case { notBuilt, built };

    Case kind = Case::notBuilt;
    int count = 0;

    static BrainBuildStatus notBuilt(int meetingCount) { return { Case::notBuilt, meetingCount }; }
    static BrainBuildStatus built(int pageCount) { return { Case::built, pageCount }; }

    bool operator==(const BrainBuildStatus&) const = default;
};
