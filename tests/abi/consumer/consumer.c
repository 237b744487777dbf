/* A host program built against an installed library: it must compile as
 * plain C, link, load the shared library and call into it. */
#include <stdio.h>
#include <zel/zel.h>

int main(void) {
    ZEL_Colormap *ramp = ZEL_CreateColormap(3);
    if (!ramp || ramp->Size != 3 || ramp->Red[1] != 128) {
        fprintf(stderr, "colormap: %s\n", ZEL_GetErrorMessage());
        return 1;
    }
    ZEL_DestroyColormap(ramp);
    if (ZEL_CreateColormap(1) != NULL || ZEL_GetErrorNumber() != ZEL_ILLEGAL_PARAMETER) {
        fprintf(stderr, "expected error %d, got %d\n", ZEL_ILLEGAL_PARAMETER, ZEL_GetErrorNumber());
        return 1;
    }
    if (ZEL_DataTypeToBytes(ZEL_DOUBLE_FLOAT) != 8) return 1;
    void *block = ZEL_Malloc(16);
    if (!block) return 1;
    ZEL_Free(block);
    puts("consumer ok");
    return 0;
}
