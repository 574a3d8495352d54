// Linked with the whole archive of one module and the modules it uses only, so that a call
// from the module to one above it fails this link.
int main() { return 0; }
