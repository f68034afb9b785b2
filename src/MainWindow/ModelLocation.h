#pragma once

// Whether a function runs on this machine or in the cloud; picks the badge text and colour.
enum class ModelLocation { local, cloud };
