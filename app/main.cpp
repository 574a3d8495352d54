// Entry point of the service; the application object does the work.
int main() { return 0; }
