/* A mod that changes its UI on every frame: it replaces the test game's frame function
   (F of the mod bench's test game), which a game thread calls once a frame. Each frame it
   creates, changes and destroys an element in one context and changes the text of another,
   which it shows and hides in turn; the first context stays open from one frame to the next,
   across the game's wait for its next frame. */
unsigned vantorui_create_context(void);
void vantorui_open_context(unsigned context);
void vantorui_close_context(unsigned context);
void vantorui_show_context(unsigned context);
void vantorui_hide_context(unsigned context);
unsigned vantorui_create_element(unsigned context, unsigned parent);
unsigned vantorui_create_label(unsigned context, unsigned parent, const char* text, unsigned style);
void vantorui_destroy_element(unsigned parent, unsigned element);
void vantorui_set_text(unsigned element, const char* text);
/* Floats travel as their bits in the integer registers. */
void vantorui_set_width(unsigned element, unsigned value_bits, unsigned unit);

#define ROOT 0xFFFFFFFEu
#define FORTY 0x42200000u /* 40.0f */

static unsigned kept;
static unsigned shown;
static unsigned label;
static unsigned frames;

int ui_frame(int x) {
    if (frames == 0) {
        kept = vantorui_create_context();
        shown = vantorui_create_context();
        vantorui_open_context(shown);
        label = vantorui_create_label(shown, ROOT, "mod", 0);
        vantorui_close_context(shown);
    } else {
        unsigned box = vantorui_create_element(kept, ROOT);
        vantorui_set_width(box, FORTY, 0);
        vantorui_destroy_element(ROOT, box);
        vantorui_close_context(kept);
    }
    vantorui_open_context(shown);
    vantorui_set_text(label, (frames & 1) ? "odd frame" : "even frame");
    vantorui_close_context(shown);
    if (frames & 1) {
        vantorui_hide_context(shown);
    } else {
        vantorui_show_context(shown);
    }
    vantorui_open_context(kept);
    frames++;
    return x + 1000;
}
