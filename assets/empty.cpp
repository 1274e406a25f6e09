// The resource library needs one source while it holds no picture.
