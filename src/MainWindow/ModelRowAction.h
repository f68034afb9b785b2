#pragma once

// The trailing control of a model row; the first match of the table decides.
enum class ModelRowAction { cancel, spinner, download, remove, none };
