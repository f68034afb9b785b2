// A source of its own for the targets that build the tests' precompiled headers: a target needs
// one, and no test file should be compiled twice.
