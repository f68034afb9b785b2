/*
 * Exercises a claim on the pipeline that one named owner holds at a time: acquire() reports
 * whether it was taken, and release() counts only from the holder.
 */
#include "App/PipelineOwner.h"

#include <gtest/gtest.h>

TEST(PipelineOwner, AFreePipelineIsTakenOnceAndNotReentrant)
{
    PipelineOwnership pipeline;
    EXPECT_FALSE(pipeline.owner().has_value());
    EXPECT_TRUE(pipeline.acquire(PipelineOwner::liveRecording));
    EXPECT_FALSE(pipeline.acquire(PipelineOwner::transcriptionLab));
    // The holder is refused as well, so claims do not nest and a single release frees the
    // pipeline.
    EXPECT_FALSE(pipeline.acquire(PipelineOwner::liveRecording));
    EXPECT_EQ(pipeline.owner(), PipelineOwner::liveRecording);
}

TEST(PipelineOwner, OnlyTheHolderGivesItBack)
{
    PipelineOwnership pipeline;
    ASSERT_TRUE(pipeline.acquire(PipelineOwner::liveRecording));
    pipeline.release(PipelineOwner::transcriptionLab);
    EXPECT_EQ(pipeline.owner(), PipelineOwner::liveRecording);
    EXPECT_TRUE(pipeline.isBusy());
    pipeline.release(PipelineOwner::liveRecording);
    EXPECT_FALSE(pipeline.isBusy());

    // A release while free does nothing; the next taker may be anyone.
    pipeline.release(PipelineOwner::liveRecording);
    EXPECT_FALSE(pipeline.isBusy());
    EXPECT_TRUE(pipeline.acquire(PipelineOwner::transcriptionLab));
    // A late release from the former holder must not free the pipeline under the new one.
    pipeline.release(PipelineOwner::liveRecording);
    EXPECT_EQ(pipeline.owner(), PipelineOwner::transcriptionLab);
}
