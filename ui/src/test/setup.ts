// Shared set-up for every page test.
export {}
