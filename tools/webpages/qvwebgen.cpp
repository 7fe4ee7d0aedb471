// Writes the web profile's built-in page set into a folder (the build runs
// it; see CMakeLists.txt):
//   qvwebgen OUT_DIR [--font TTF --licence FILE]
//
// Thirty pages shaped like today's news and shop pages, all of our own
// content: articles of varied length in English, German and Russian about
// batteries, notebooks, power and travel; a shop's catalogue, product
// pages and a long comparison table; picture galleries.  One stylesheet
// (header, navigation, columns, footer), one script (a carousel turning
// every few seconds, a list of images loaded as they scroll into view),
// photographs and product pictures painted here (JPEG and PNG), an SVG
// logo, and the font given with --font shipped beside its licence (without
// it the pages use the system's sans-serif).  pages.txt lists the pages in
// the order the profile reads them; every link is relative and stays in
// the set.
//
// Everything is drawn from fixed seeds, so two runs write the same bytes.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A small fixed-seed generator (xorshift64*): the same numbers on every run.
class Rng {
public:
    // The multiplication spreads neighbouring seeds such as 1000 and 1001 far apart. The added 1
    // matters for seed 0, which would otherwise give a zero state, and a xorshift state of zero
    // stays zero for good.
    explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // Each call moves the state on by one step, so the order and number of draws decide everything
    // that follows. An extra draw placed before existing ones changes all later values from the
    // same generator, and with them the bytes of the picture or page it feeds.
    uint64_t Next()
    {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 0x2545F4914F6CDD1Dull;
    }
    // Gives 0 to n - 1. n must be at least 1: zero would divide by zero, and a negative n turns
    // into a huge unsigned divisor.
    int Below(int n) { return int(Next() % uint64_t(n)); }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the power 53.
    // The result is at least 0 and stays below 1.
    double Unit() { return double(Next() >> 11) / double(1ull << 53); }

private:
    uint64_t s_;
};

// The pages index these lists with fixed numbers, so a language needs at least 8 headlines
// (indices are taken modulo 8) and 16 sentences (modulo 16). Entries past the eighth headline
// would not be reached, while Paragraph draws from the full length of the sentence list. The
// strings are UTF-8 and go through U before use.
struct Language {
    // Goes into file names such as news/de-01.html and into the lang attribute, and Front also
    // takes numbers from its first two characters. Changing it renames pages and alters the front
    // page's text and photographs.
    const char* code;
    const char* name;
    std::vector<const char*> headlines;
    std::vector<const char*> sentences;
    const char* home;
    const char* news;
    const char* shop;
    const char* travel;
    const char* more;
    const char* price;
    const char* buy;
    const char* specs;
    const char* footer;
};

const Language kEnglish{
    "en",
    "English",
    {"How long does a notebook battery really last?", "Ten hours on a train: a travel test",
     "Why the display eats most of the power", "Charging habits that keep a cell young",
     "The quiet cost of background tasks", "A winter week with three notebooks",
     "What the watt-hour figure on the box means", "From the factory to the first full charge"},
    {"A notebook battery is a pack of lithium-ion cells that stores between forty and one hundred watt-hours.",
     "The display is usually the largest single consumer, and its brightness decides much of the running time.",
     "A cell ages with every full cycle, and it ages faster when it sits fully charged in a warm bag.",
     "On a long train journey the socket under the seat is not always working, so the battery has to carry the day.",
     "Modern processors race to finish their work and then sleep, which saves more energy than running slowly.",
     "The charge controller stops at a threshold set by the firmware and tops the cells up only when they fall below it.",
     "Wireless radios wake up many times a second, and each small wake-up costs a little of the charge.",
     "A figure measured with the screen at half brightness says more than the maker's best case.",
     "Cold weather lowers the usable capacity, but the cells recover when they warm up again.",
     "Travellers who plan ahead download their maps and documents before they leave the hotel.",
     "The power adapter converts mains voltage to the twenty volts that USB-C power delivery negotiates.",
     "A browser with many open tabs keeps the processor busy even while nobody reads the pages.",
     "Every measurement starts from a full charge and ends when the system shuts itself down.",
     "The design capacity is what the pack held when it was new; the full charge capacity is what it holds today.",
     "Airlines allow batteries of up to one hundred watt-hours in the cabin without asking for permission.",
     "A careful test repeats each run on the same day, in the same room and with the same settings."},
    "Home", "News", "Shop", "Travel", "Read more", "Price", "Add to basket", "Technical details",
    "Quorvel test pages. Every text, picture and table here was made for the web load.",
};

const Language kGerman{
    "de",
    "Deutsch",
    {"Wie lange hält ein Notebook-Akku wirklich?", "Zehn Stunden im Zug: ein Reisetest",
     "Warum das Display den meisten Strom verbraucht", "Ladegewohnheiten, die eine Zelle jung halten",
     "Die leisen Kosten der Hintergrunddienste", "Eine Winterwoche mit drei Notebooks",
     "Was die Wattstunden auf der Verpackung bedeuten", "Von der Fabrik bis zur ersten vollen Ladung"},
    {"Ein Notebook-Akku besteht aus Lithium-Ionen-Zellen, die zwischen vierzig und hundert Wattstunden speichern.",
     "Das Display ist meist der größte einzelne Verbraucher, und seine Helligkeit bestimmt einen Großteil der Laufzeit.",
     "Eine Zelle altert mit jedem vollen Zyklus, und sie altert schneller, wenn sie voll geladen in einer warmen Tasche liegt.",
     "Auf einer langen Bahnfahrt funktioniert die Steckdose am Platz nicht immer, also muss der Akku den Tag tragen.",
     "Moderne Prozessoren erledigen ihre Arbeit schnell und schlafen dann, was mehr Energie spart als langsames Rechnen.",
     "Der Laderegler hört bei einer Schwelle auf, die die Firmware festlegt, und lädt erst nach, wenn die Ladung darunter fällt.",
     "Funkmodule wachen viele Male in der Sekunde auf, und jedes kurze Aufwachen kostet ein wenig Ladung.",
     "Ein Wert, der mit halber Bildschirmhelligkeit gemessen wurde, sagt mehr als der beste Fall des Herstellers.",
     "Kälte senkt die nutzbare Kapazität, doch die Zellen erholen sich, sobald sie wieder warm werden.",
     "Wer vorausplant, lädt Karten und Unterlagen herunter, bevor er das Hotel verlässt.",
     "Das Netzteil wandelt die Netzspannung in die zwanzig Volt um, die USB-C Power Delivery aushandelt.",
     "Ein Browser mit vielen offenen Tabs hält den Prozessor beschäftigt, auch wenn niemand die Seiten liest.",
     "Jede Messung beginnt mit einer vollen Ladung und endet, wenn sich das System selbst abschaltet.",
     "Die Nennkapazität ist, was der Akku neu gespeichert hat; die volle Ladekapazität ist, was er heute speichert.",
     "Fluggesellschaften erlauben Akkus bis hundert Wattstunden in der Kabine ohne besondere Genehmigung.",
     "Ein sorgfältiger Test wiederholt jeden Lauf am selben Tag, im selben Raum und mit denselben Einstellungen."},
    "Start", "Nachrichten", "Laden", "Reisen", "Weiterlesen", "Preis", "In den Warenkorb", "Technische Daten",
    "Quorvel-Testseiten. Alle Texte, Bilder und Tabellen hier wurden für die Web-Last gemacht.",
};

const Language kRussian{
    "ru",
    "Русский",
    {"Сколько на самом деле работает аккумулятор ноутбука?", "Десять часов в поезде: дорожный тест",
     "Почему экран потребляет больше всего энергии", "Привычки зарядки, которые берегут элемент",
     "Незаметная цена фоновых задач", "Зимняя неделя с тремя ноутбуками",
     "Что означают ватт-часы на коробке", "От завода до первой полной зарядки"},
    {"Аккумулятор ноутбука состоит из литий-ионных элементов, которые запасают от сорока до ста ватт-часов.",
     "Экран обычно потребляет больше всех, и его яркость во многом определяет время работы.",
     "Элемент стареет с каждым полным циклом и стареет быстрее, если лежит полностью заряженным в тёплой сумке.",
     "В долгой поездке на поезде розетка у кресла работает не всегда, поэтому аккумулятор должен продержаться весь день.",
     "Современные процессоры быстро выполняют работу и засыпают, и это экономит больше энергии, чем медленная работа.",
     "Контроллер заряда останавливается на пороге, заданном прошивкой, и подзаряжает элементы, только когда заряд ниже него.",
     "Беспроводные модули просыпаются много раз в секунду, и каждое пробуждение стоит немного заряда.",
     "Результат, измеренный при половинной яркости экрана, говорит больше, чем лучший случай производителя.",
     "Холод снижает доступную ёмкость, но элементы восстанавливаются, когда снова согреваются.",
     "Предусмотрительные путешественники загружают карты и документы до выхода из гостиницы.",
     "Блок питания преобразует сетевое напряжение в двадцать вольт, о которых договаривается USB-C Power Delivery.",
     "Браузер с множеством открытых вкладок нагружает процессор, даже когда страницы никто не читает.",
     "Каждое измерение начинается с полной зарядки и заканчивается, когда система выключается сама.",
     "Проектная ёмкость — это то, что аккумулятор вмещал новым; полная ёмкость — то, что он вмещает сегодня.",
     "Авиакомпании разрешают брать в салон аккумуляторы до ста ватт-часов без особого разрешения.",
     "Аккуратный тест повторяет каждый прогон в тот же день, в той же комнате и с теми же настройками."},
    "Главная", "Новости", "Магазин", "Путешествия", "Читать дальше", "Цена", "В корзину", "Характеристики",
    "Тестовые страницы Quorvel. Все тексты, изображения и таблицы здесь сделаны для веб-нагрузки.",
};

// The order sets which language an article, product or card number gets, through the remainder by
// 3. Aside and Front compare these pointers by address, so a Page has to point at one of these
// three constants; a copy with equal text would match no article.
const Language* const kLanguages[] = {&kEnglish, &kGerman, &kRussian};

constexpr int kPhotos = 28;     // 1600 x 900 JPEG
constexpr int kThumbs = 24;     // 320 x 240 JPEG
constexpr int kProducts = 10;   // 640 x 640 PNG
// The headline rule i / 3 * 2 % 8 gives a language's four articles the headlines 0, 2, 4 and 6. A
// fifth article per language would come round to headline 0 again.
constexpr int kArticles = 12;   // four in each language

// Root of the output, set by main before the first file is written. Put and PutImage add their
// relative path to it.
QString g_out;
// Stays empty when no font was given or it could not be loaded; Font then asks for the generic
// family.
QString g_fontFamily;
bool g_withFont = false; // the font and its licence are shipped in fonts/
// Put and PutImage set this on a failed write and carry on, so one run reports each file it could
// not write. Nothing clears it, and main turns it into exit status 1.
bool g_failed = false;

// Makes the parent folder first, so callers may name a file in a folder that does not exist yet.
// An existing file is replaced, and a write that takes fewer bytes than asked counts as a failure.
void Put(const QString& rel, const QByteArray& bytes)
{
    const QString path = g_out + QLatin1Char('/') + rel;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "qvwebgen: cannot write %s\n", qPrintable(path));
        g_failed = true;
    }
}

// The format is passed by name and not taken from the file's extension. A quality of -1 asks Qt
// for the format's default, which the PNG files use.
void PutImage(const QString& rel, const QImage& image, const char* format, int quality)
{
    const QString path = g_out + QLatin1Char('/') + rel;
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, format, quality)) {
        std::fprintf(stderr, "qvwebgen: cannot write %s\n", qPrintable(path));
        g_failed = true;
    }
}

// The size is in pixels, so lettering keeps its proportion to the picture whatever the screen
// resolution is. Callers divide the picture's size down to it, and the result must stay above
// zero: h / 24 gives 37 for a photograph of 900 rows and 10 for a thumbnail of 240.
QFont Font(int pixels, bool bold = false)
{
    QFont f(g_fontFamily.isEmpty() ? QStringLiteral("Sans Serif") : g_fontFamily);
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Film grain: a photograph's fine noise, which also gives the JPEG the
// weight of a real one.
void Grain(QImage& image, Rng& rng, int amount)
{
    // Pixels are read and written as QRgb through the row pointer, so the image must be in a
    // 32-bit format such as the RGB32 that Photo and Product create. One number is drawn for each
    // pixel, row by row.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(rng.Next() >> 58) - 32; // -32 .. 31
            // Scales the noise to the wanted strength, with the division cutting towards zero:
            // amount 10 gives -10 to 9, amount 3 gives -3 to 2. The same offset is added to all
            // three channels, so the grain changes brightness and leaves the hue nearly alone; the
            // bounds keep light and dark pixels from wrapping round.
            const int d = n * amount / 32;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + d, 255), qBound(0, qGreen(p) + d, 255), qBound(0, qBlue(p) + d, 255));
        }
    }
}

// A landscape: sky, sun, ranges of hills, a road or a railway, a caption.
QImage Photo(int index, int w, int h)
{
    // The seed depends on the index alone, so a picture does not change when others are added or
    // painted in another order. Full photographs use indices from 0 and thumbnails from 100, which
    // gives them different scenes.
    Rng rng(1000 + index);
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Steps round the colour circle so that neighbouring pictures differ clearly: index 3 gives
    // 141, index 8 gives 376 and so 16. The other colours of the scene are offsets from this hue,
    // wrapped back below 360.
    const int hue = (index * 47) % 360;
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 230));
    sky.setColorAt(0.6, QColor::fromHsv((hue + 30) % 360, 60, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 90, 200));
    p.fillRect(image.rect(), sky);
    QRadialGradient sun(w * (0.2 + 0.6 * rng.Unit()), h * (0.15 + 0.2 * rng.Unit()), h * 0.12);
    sun.setColorAt(0, QColor(255, 250, 220));
    sun.setColorAt(0.7, QColor(255, 220, 150, 200));
    sun.setColorAt(1, QColor(255, 200, 120, 0));
    // The pen stays off through the sun, the hills and the road, so these shapes get no outline.
    // It is set again for the road's centre line.
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(sun.center(), h * 0.12, h * 0.12);
    // The ranges are painted from far to near, each covering the lower part of the one before.
    // Their base lines lie at 0.45, 0.57, 0.69 and 0.81 of the height.
    for (int range = 0; range < 4; ++range) {
        QPainterPath hills;
        const double base = h * (0.45 + 0.12 * range);
        hills.moveTo(0, h);
        hills.lineTo(0, base);
        // The step is a sixteenth of the width, 100 pixels for a photograph and 20 for a
        // thumbnail, so either size gets 17 points per range. A width below 16 would make the step
        // zero and the loop endless; a width that is no multiple of 16 would end the ridge short
        // of the right edge.
        for (int x = 0; x <= w; x += w / 16) {
            // The random part only lifts the ridge, by up to 0.08 of the height, while the sine
            // moves it up or down by 0.04. A ridge therefore lies between 0.12 of the height above
            // its base and 0.04 below it.
            const double y = base - h * 0.08 * rng.Unit() - h * 0.04 * std::sin(x * 0.01 + range + index);
            hills.lineTo(x, y);
        }
        hills.lineTo(w, h);
        hills.closeSubpath();
        QLinearGradient g(0, base - h * 0.1, 0, h);
        // Nearer ranges are stronger in colour and darker: saturation goes from 90 to 180 and
        // value from 170 to 80 over the four ranges. A fifth range would still fit the limit of
        // 255, but its value would fall to 50.
        g.setColorAt(0, QColor::fromHsv((hue + 120 + range * 15) % 360, 90 + range * 30, 170 - range * 30));
        g.setColorAt(1, QColor::fromHsv((hue + 140 + range * 15) % 360, 120 + range * 30, 90 - range * 15));
        p.setBrush(g);
        p.drawPath(hills);
    }
    // A road running to the horizon, or rails.
    QPainterPath road;
    // The road narrows from 0.3 of the width at the bottom edge to 0.02 at 0.62 of the height,
    // which makes the perspective.
    road.moveTo(w * 0.35, h);
    road.lineTo(w * 0.49, h * 0.62);
    road.lineTo(w * 0.51, h * 0.62);
    road.lineTo(w * 0.65, h);
    p.setBrush(QColor(60, 60, 66));
    p.drawPath(road);
    p.setPen(QPen(QColor(240, 230, 200), 4, Qt::DashLine));
    p.drawLine(QPointF(w * 0.5, h), QPointF(w * 0.5, h * 0.63));
    // Poles along it.
    p.setPen(QPen(QColor(40, 35, 30), 5));
    for (int i = 0; i < 6; ++i) {
        // t runs from 0 to 5/6, and the poles grow as it does. The first stands at 0.3 of the
        // width and is 0.12 of the height long; the last stands at about 0.23 of the width, from
        // 0.87 up to 0.67 of the height, so about 0.2 long.
        const double t = i / 6.0;
        const double x = w * (0.3 - 0.25 * t * t) + w * 0.02 * i;
        p.drawLine(QPointF(x, h * (0.62 + 0.3 * t)), QPointF(x, h * (0.5 + 0.2 * t)));
    }
    p.setPen(QColor(255, 255, 255, 230));
    p.setFont(Font(h / 24, true));
    p.drawText(QRectF(w * 0.03, h * 0.86, w * 0.94, h * 0.1), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Quorvel  %1 / %2").arg(index + 1).arg(kPhotos));
    // The painter has to finish before Grain, which writes straight into the image's rows. Grain
    // also comes after the caption, so the lettering carries the same noise as the scene.
    p.end();
    Grain(image, rng, 10);
    return image;
}

// A product: a notebook opened at an angle, or a battery pack, on a lit
// background.
QImage Product(int index, int size)
{
    // Even products draw from this generator only for the grain; odd ones first take the charge
    // level from it.
    Rng rng(5000 + index);
    QImage image(size, size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int hue = (index * 71 + 200) % 360;
    QRadialGradient bg(size * 0.5, size * 0.4, size * 0.8);
    bg.setColorAt(0, QColor(250, 250, 252));
    bg.setColorAt(1, QColor::fromHsv(hue, 40, 200));
    p.fillRect(image.rect(), bg);
    p.setPen(Qt::NoPen);
    // Even numbers become a notebook, odd ones a battery pack, so the ten products are five of
    // each.
    if (index % 2 == 0) {
        QPolygonF lid({QPointF(size * 0.22, size * 0.2), QPointF(size * 0.78, size * 0.2),
                       QPointF(size * 0.8, size * 0.62), QPointF(size * 0.2, size * 0.62)});
        QLinearGradient g(0, size * 0.2, 0, size * 0.62);
        g.setColorAt(0, QColor::fromHsv(hue, 60, 90));
        g.setColorAt(1, QColor::fromHsv(hue, 80, 40));
        p.setBrush(g);
        p.drawPolygon(lid);
        QLinearGradient screen(size * 0.25, size * 0.23, size * 0.75, size * 0.59);
        screen.setColorAt(0, QColor::fromHsv((hue + 180) % 360, 150, 240));
        screen.setColorAt(1, QColor::fromHsv((hue + 220) % 360, 200, 120));
        p.setBrush(screen);
        p.drawRect(QRectF(size * 0.25, size * 0.23, size * 0.5, size * 0.36));
        // The top edge of the base is the bottom edge of the lid, from 0.2 to 0.8 of the width at
        // 0.62 of the height. Moving one without the other opens a gap at the hinge.
        QPolygonF base({QPointF(size * 0.2, size * 0.62), QPointF(size * 0.8, size * 0.62),
                        QPointF(size * 0.92, size * 0.74), QPointF(size * 0.08, size * 0.74)});
        QLinearGradient gb(0, size * 0.62, 0, size * 0.74);
        gb.setColorAt(0, QColor::fromHsv(hue, 30, 200));
        gb.setColorAt(1, QColor::fromHsv(hue, 40, 120));
        p.setBrush(gb);
        p.drawPolygon(base);
    } else {
        QLinearGradient g(size * 0.2, 0, size * 0.8, 0);
        g.setColorAt(0, QColor::fromHsv(hue, 200, 80));
        g.setColorAt(0.4, QColor::fromHsv(hue, 160, 230));
        g.setColorAt(1, QColor::fromHsv(hue, 220, 60));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(size * 0.2, size * 0.3, size * 0.6, size * 0.4), size * 0.04, size * 0.04);
        p.setBrush(QColor(30, 30, 30));
        p.drawRect(QRectF(size * 0.8, size * 0.44, size * 0.05, size * 0.12));
        // One to five bars are lit, so a pack is not shown empty. With level 3 the bars 0 to 2 are
        // green and bars 3 and 4 only a faint white.
        const int level = 1 + rng.Below(5);
        for (int i = 0; i < 5; ++i) {
            p.setBrush(i < level ? QColor(90, 220, 110) : QColor(255, 255, 255, 60));
            // Bars are 0.085 wide and start 0.105 apart, which leaves a gap of 0.02. The last ends
            // at 0.755 of the width, inside the pack's right edge at 0.8.
            p.drawRect(QRectF(size * (0.25 + i * 0.105), size * 0.36, size * 0.085, size * 0.28));
        }
    }
    p.setPen(QColor(30, 30, 40));
    p.setFont(Font(size / 16, true));
    // The model number rule, 100 plus 7 times the index, is written out again in ProductPage,
    // Catalogue and Comparison. The four must agree, or the label in the picture differs from the
    // name beside it: index 3 is QV-121 in each.
    p.drawText(QRectF(0, size * 0.8, size, size * 0.12), Qt::AlignCenter, QStringLiteral("QV-%1").arg(100 + index * 7));
    p.end();
    Grain(image, rng, 3);
    return image;
}

// Serves as both the header logo and the page icon. An SVG shown through an img element does not
// see the page's own font rules, so the name appears in the sans-serif the browser picks.
QByteArray LogoSvg()
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"40\" viewBox=\"0 0 160 40\">\n"
           "<rect x=\"2\" y=\"8\" width=\"30\" height=\"24\" rx=\"4\" fill=\"#1d6f42\"/>\n"
           "<rect x=\"32\" y=\"15\" width=\"4\" height=\"10\" fill=\"#1d6f42\"/>\n"
           "<rect x=\"6\" y=\"12\" width=\"16\" height=\"16\" fill=\"#8fe3a8\"/>\n"
           "<text x=\"44\" y=\"28\" font-family=\"sans-serif\" font-size=\"20\" font-weight=\"bold\" "
           "fill=\"#16324f\">Quorvel</text>\n</svg>\n";
}

// withFont adds the rule that loads the shipped font. The address in it is resolved from the
// stylesheet's folder and not from the page, so one "../" is right for pages at any depth; the
// file name must match the one main copies to. Without the rule, the family list falls through to
// an installed DejaVu Sans or the generic sans-serif.
QByteArray StyleSheet(bool withFont)
{
    QByteArray css;
    if (withFont)
        css += "@font-face { font-family: \"QV Sans\"; src: url(\"../fonts/DejaVuSans.ttf\") format(\"truetype\"); "
               "font-display: swap; }\n";
    // The slides of a carousel lie on top of each other and only the one with the class "on" is
    // visible; Carousel sets it at first and the script moves it. The table head sticks at 60
    // pixels, which goes with the sticky page header's 40-pixel logo and its padding of 10 above
    // and below. A closing parenthesis directly before a double quote would end this raw string.
    css += R"(:root { --ink: #1b2430; --paper: #fbfaf7; --accent: #1d6f42; --muted: #5d6b7a; --line: #d9dde3; }
* { box-sizing: border-box; }
body { margin: 0; font-family: "QV Sans", "DejaVu Sans", sans-serif; color: var(--ink); background: var(--paper);
  line-height: 1.55; font-size: 17px; }
a { color: var(--accent); }
header.top { position: sticky; top: 0; z-index: 5; display: flex; align-items: center; gap: 24px;
  padding: 10px 32px; background: #fff; border-bottom: 1px solid var(--line); box-shadow: 0 2px 6px rgba(0,0,0,.06); }
header.top nav { display: flex; gap: 18px; flex-wrap: wrap; }
header.top nav a { text-decoration: none; font-weight: bold; color: var(--ink); padding: 6px 4px; }
header.top nav a:hover { color: var(--accent); border-bottom: 3px solid var(--accent); }
.ticker { overflow: hidden; white-space: nowrap; background: var(--ink); color: #fff; padding: 6px 0; font-size: 14px; }
.ticker span { display: inline-block; padding-left: 100%; animation: run 40s linear infinite; }
@keyframes run { from { transform: translateX(0); } to { transform: translateX(-100%); } }
main.columns { display: grid; grid-template-columns: minmax(0, 3fr) minmax(0, 1fr); gap: 32px; max-width: 1280px;
  margin: 24px auto; padding: 0 32px; }
main.wide { display: block; max-width: 1400px; margin: 24px auto; padding: 0 32px; }
article h1 { font-size: 2.2em; line-height: 1.2; margin: 0.2em 0 0.4em; }
article .lead { font-size: 1.15em; color: var(--muted); }
article figure { margin: 1.2em 0; }
article figure img, .gallery img { width: 100%; height: auto; border-radius: 6px; display: block; }
figcaption { font-size: 0.85em; color: var(--muted); }
aside { border-left: 1px solid var(--line); padding-left: 24px; }
aside h2 { font-size: 1.1em; text-transform: uppercase; letter-spacing: .05em; }
aside ul { list-style: none; padding: 0; }
aside li { margin: 0 0 12px; }
.cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(260px, 1fr)); gap: 20px; }
.card { background: #fff; border: 1px solid var(--line); border-radius: 8px; overflow: hidden;
  box-shadow: 0 1px 3px rgba(0,0,0,.08); transition: transform .2s; }
.card:hover { transform: translateY(-3px); }
.card img { width: 100%; height: auto; display: block; background: #e8ecef; aspect-ratio: 4 / 3; }
.card .body { padding: 12px 14px; }
.price { font-size: 1.4em; font-weight: bold; color: #b3261e; }
button.buy { background: var(--accent); color: #fff; border: 0; border-radius: 4px; padding: 10px 18px; font-size: 1em; }
.carousel { position: relative; aspect-ratio: 16 / 9; overflow: hidden; border-radius: 8px; background: #000; }
.carousel .slide { position: absolute; inset: 0; opacity: 0; transition: opacity .8s ease-in-out; }
.carousel .slide.on { opacity: 1; }
.carousel .slide img { width: 100%; height: 100%; object-fit: cover; }
.carousel .dots { position: absolute; bottom: 10px; width: 100%; text-align: center; }
.carousel .dots i { display: inline-block; width: 10px; height: 10px; margin: 0 4px; border-radius: 50%;
  background: rgba(255,255,255,.5); }
.carousel .dots i.on { background: #fff; }
.gallery { display: grid; grid-template-columns: repeat(2, 1fr); gap: 16px; }
table.data { border-collapse: collapse; width: 100%; font-size: 14px; }
table.data th, table.data td { border-bottom: 1px solid var(--line); padding: 6px 8px; text-align: right; }
table.data th:first-child, table.data td:first-child { text-align: left; }
table.data tbody tr:nth-child(even) { background: #f1f3f5; }
table.data thead th { position: sticky; top: 60px; background: #fff; }
.product { display: grid; grid-template-columns: minmax(0, 1fr) minmax(0, 1fr); gap: 32px; }
footer { margin-top: 48px; padding: 24px 32px; background: #16324f; color: #d8e1ea; font-size: 14px; }
footer a { color: #fff; }
footer .cols { display: grid; grid-template-columns: repeat(3, 1fr); gap: 24px; max-width: 1280px; margin: 0 auto; }
@media (max-width: 900px) { main.columns, .product { grid-template-columns: 1fr; } aside { border: 0; padding: 0; } }
)";
    return css;
}

// Works on the markup the page functions write: class names, the dots and the data-src attribute
// must be kept in step with them. Pages load it with defer, and such scripts run before
// DOMContentLoaded fires, so the listener is in place in time.
QByteArray Script()
{
    // In the raw string the backslashes of the basket's pattern reach the browser as written. That
    // pattern removes the old count before the new one is added, so a button reads "Add to basket
    // (2)" and not "(1) (2)". The count is shared by the page's buttons, and each shows the total
    // at its own last click.
    return R"(// The pages' script: carousels turn every few seconds, images marked
// data-src load as they come near the view, the clock in the ticker runs.
(function () {
  'use strict';
  function carousels() {
    document.querySelectorAll('.carousel').forEach(function (c) {
      var slides = c.querySelectorAll('.slide');
      var dots = c.querySelectorAll('.dots i');
      if (slides.length < 2) return;
      var i = 0;
      setInterval(function () {
        slides[i].classList.remove('on');
        if (dots[i]) dots[i].classList.remove('on');
        i = (i + 1) % slides.length;
        slides[i].classList.add('on');
        if (dots[i]) dots[i].classList.add('on');
      }, 3000);
    });
  }
  function lazyImages() {
    var list = document.querySelectorAll('img[data-src]');
    function show(img) { img.src = img.getAttribute('data-src'); img.removeAttribute('data-src'); }
    if (!('IntersectionObserver' in window)) { list.forEach(show); return; }
    var seen = new IntersectionObserver(function (entries) {
      entries.forEach(function (e) {
        if (e.isIntersecting) { show(e.target); seen.unobserve(e.target); }
      });
    }, { rootMargin: '300px 0px' });
    list.forEach(function (img) { seen.observe(img); });
  }
  function clock() {
    var el = document.querySelector('.ticker .clock');
    if (!el) return;
    function tick() {
      var d = new Date();
      el.textContent = d.toLocaleTimeString();
    }
    tick();
    setInterval(tick, 1000);
  }
  function basket() {
    var count = 0;
    document.querySelectorAll('button.buy').forEach(function (b) {
      b.addEventListener('click', function () {
        count += 1;
        b.textContent = b.textContent.replace(/ \(\d+\)$/, '') + ' (' + count + ')';
      });
    });
  }
  document.addEventListener('DOMContentLoaded', function () {
    carousels();
    lazyImages();
    clock();
    basket();
  });
})();
)";
}

// Replaces the characters <, >, & and the double quote. Single quotes are left alone, so an
// attribute filled through this must be written in double quotes, as the templates here do. Text
// that already holds markup or entities, such as the results of Paragraph and Price, must not pass
// through it.
QString Esc(const QString& s)
{
    return s.toHtmlEscaped();
}

// Decodes the language tables' UTF-8 bytes; reading them as Latin-1 would garble the umlauts and
// the Cyrillic text.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// A page under construction: its head, header and footer come from Open
// and Close; `up` is the way back to the set's root ("" or "../").
struct Page {
    // Path from the root of the set. It is used both to write the file and as the page's line in
    // pages.txt, and `up` has to match the number of folders in it.
    QString rel;
    // Borrowed, not owned: it points at one of the constant language tables, which last as long as
    // the program.
    const Language* lang;
    QString up;
    QString html;
};

// Each address starts with the page's `up`, so the same bar works at the root and one folder down.
// From news/de-02.html the German news link becomes ../news/index-de.html.
QString Nav(const Page& page)
{
    const Language& l = *page.lang;
    // English has its front page at the root, the others in news/. These paths repeat the names
    // main gives to Front and must change with them.
    const QString news = l.code == QLatin1String("en") ? QStringLiteral("index.html")
                                                       : QStringLiteral("news/index-%1.html").arg(U(l.code));
    // The eight values go into one arg call, which fills the template in a single pass. A marker
    // that appears several times, such as %1 for the way back to the root, gets the same value at
    // each place.
    return QStringLiteral("<nav><a href=\"%1index.html\">%2</a><a href=\"%1%3\">%4</a>"
                          "<a href=\"%1shop/index.html\">%5</a><a href=\"%1gallery/travel-%6.html\">%7</a>"
                          "<a href=\"%1shop/compare.html\">%8</a>"
                          "<a href=\"%1news/en-01.html\" hreflang=\"en\">EN</a>"
                          "<a href=\"%1news/de-01.html\" hreflang=\"de\">DE</a>"
                          "<a href=\"%1news/ru-01.html\" hreflang=\"ru\">RU</a></nav>")
        .arg(page.up, Esc(U(l.home)), news, Esc(U(l.news)), Esc(U(l.shop)), U(l.code), Esc(U(l.travel)),
             Esc(U(l.specs)));
}

// Must be the first call on a page, because it assigns the html and would discard what was there.
// It leaves the body element open: the caller adds the main element, and Close ends the document.
void Open(Page& page, const QString& title, const QString& bodyClass)
{
    page.html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n"
                               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                               "<title>%2 - Quorvel</title>\n"
                               "<link rel=\"stylesheet\" href=\"%3css/site.css\">\n"
                               "<link rel=\"icon\" href=\"%3img/logo.svg\" type=\"image/svg+xml\">\n"
                               "<script src=\"%3js/site.js\" defer></script>\n</head>\n<body class=\"%4\">\n"
                               "<header class=\"top\"><a class=\"logo\" href=\"%3index.html\">"
                               "<img src=\"%3img/logo.svg\" alt=\"Quorvel\" width=\"160\" height=\"40\"></a>\n")
                    .arg(U(page.lang->code), Esc(title), page.up, bodyClass) +
                Nav(page) + QStringLiteral("\n</header>\n");
    const Language& l = *page.lang;
    page.html += QStringLiteral("<div class=\"ticker\"><span><b class=\"clock\">00:00:00</b> &#8226; %1 &#8226; %2 "
                                "&#8226; %3</span></div>\n")
                     .arg(Esc(U(l.headlines[1])), Esc(U(l.headlines[4])), Esc(U(l.headlines[6])));
}

// Appends the footer and the closing tags; after it the page is ready for Put, and further markup
// would land behind the end of the document. The font link is written only when the licence was
// copied into the set, since it would otherwise lead nowhere.
void Close(Page& page)
{
    const Language& l = *page.lang;
    page.html += QStringLiteral("<footer><div class=\"cols\"><div><b>Quorvel</b><br>%1</div>"
                                "<div><a href=\"%2index.html\">%3</a><br><a href=\"%2shop/index.html\">%4</a></div>"
                                "<div>%5%6</div></div></footer>\n"
                                "</body>\n</html>\n")
                     .arg(Esc(U(l.footer)), page.up, Esc(U(l.home)), Esc(U(l.shop)),
                          g_withFont ? QStringLiteral("<a href=\"%1fonts/LICENSE-DejaVu.txt\">DejaVu Sans</a> &#183; ")
                                           .arg(page.up)
                                     : QString(),
                          Esc(U(l.name)));
}

// Joins three to six sentences drawn independently, so one may occur twice in a paragraph. It
// returns finished, escaped markup and moves the caller's generator on by one draw for the length
// and one for each sentence.
QString Paragraph(const Language& l, Rng& rng)
{
    const int n = 3 + rng.Below(4);
    QString p = QStringLiteral("<p>");
    for (int i = 0; i < n; ++i) {
        if (i)
            p += QLatin1Char(' ');
        p += Esc(U(l.sentences[size_t(rng.Below(int(l.sentences.size())))]));
    }
    return p + QStringLiteral("</p>\n");
}

// Wraps the index round the photographs and counts files from 1 with two digits: index 5 gives
// photo-06.jpg and index 30 gives photo-03.jpg. The index must not be negative. Lazy here is the
// browser's own loading attribute, unlike the catalogue's data-src, which needs the script.
QString PhotoTag(const QString& up, int index, bool lazy)
{
    return QStringLiteral("<img src=\"%1img/photo-%2.jpg\" width=\"1600\" height=\"900\" alt=\"\"%3>")
        .arg(up)
        .arg(index % kPhotos + 1, 2, 10, QLatin1Char('0'))
        .arg(lazy ? QStringLiteral(" loading=\"lazy\"") : QString());
}

// Takes consecutive photographs, wrapping at the end of the set: first 27 with count 4 shows
// photo-28, 01, 02 and 03. All of them load at once, as none is marked lazy.
QString Carousel(const QString& up, int first, int count)
{
    QString c = QStringLiteral("<div class=\"carousel\">\n");
    for (int i = 0; i < count; ++i)
        c += QStringLiteral("<div class=\"slide%1\">%2</div>\n")
                 .arg(i == 0 ? QStringLiteral(" on") : QString(), PhotoTag(up, first + i, false));
    c += QStringLiteral("<div class=\"dots\">");
    // One dot for each slide, the first lit like the first slide. The script uses the same index
    // for both lists.
    for (int i = 0; i < count; ++i)
        c += i == 0 ? QStringLiteral("<i class=\"on\"></i>") : QStringLiteral("<i></i>");
    return c + QStringLiteral("</div>\n</div>\n");
}

// The single rule for article paths: the remainder by 3 picks the language and the quotient the
// number within it. Article 7 is news/de-03.html, and articles 0 to 2 are the three "-01" pages
// the navigation links to by name.
QString ArticleName(int i)
{
    return QStringLiteral("news/%1-%2.html").arg(U(kLanguages[i % 3]->code)).arg(i / 3 + 1, 2, 10, QLatin1Char('0'));
}

// Lists the articles in the page's own language. `skip` is the number of the article being
// written, which keeps it from linking to itself; -1 matches no article and lists all four.
QString Aside(const Page& page, int skip)
{
    const Language& l = *page.lang;
    QString a = QStringLiteral("<aside><h2>%1</h2><ul>\n").arg(Esc(U(l.news)));
    for (int i = 0; i < kArticles; ++i) {
        if (i == skip || kLanguages[i % 3] != page.lang)
            continue;
        // The headline is worked out from the article number exactly as in Article and Front; for
        // article 7 it is 7 / 3 * 2 % 8 = 4. If one of the three changed alone, a link's text
        // would no longer match the title it leads to.
        a += QStringLiteral("<li><a href=\"%1%2\">%3</a></li>\n")
                 .arg(page.up, ArticleName(i), Esc(U(l.headlines[size_t(i / 3 * 2 % 8)])));
    }
    a += QStringLiteral("<li><a href=\"%1shop/p01.html\">QV-100</a></li>\n").arg(page.up);
    return a + QStringLiteral("</ul></aside>\n");
}

// An article: its length and weight vary with its number.
void Article(int i, QStringList& order)
{
    const Language& l = *kLanguages[i % 3];
    Page page{ArticleName(i), &l, QStringLiteral("../"), {}};
    // The page functions use separate seed ranges: articles from 200, products from 300, the
    // comparison 400, galleries from 500 and front pages from 600. Numbers that overlapped would
    // repeat the same random sequence on two pages.
    Rng rng(200 + i);
    const QString title = U(l.headlines[size_t(i / 3 * 2 % 8)]);
    Open(page, title, QStringLiteral("article"));
    page.html += QStringLiteral("<main class=\"columns\"><article>\n<h1>%1</h1>\n").arg(Esc(title));
    page.html += QStringLiteral("<p class=\"lead\">%1</p>\n").arg(Esc(U(l.sentences[size_t(i % 16)])));
    const int paragraphs = 4 + (i * 11) % 29; // 4 .. 32
    // An upper limit, since a figure needs an even-numbered paragraph to stand before. Article 8
    // has 5 paragraphs and a limit of 6, so only the three figures before paragraphs 0, 2 and 4
    // appear.
    const int figures = 1 + (i * 5) % 7;
    // Articles 1, 5 and 9 open with a carousel, which makes them heavier from the start.
    if (i % 4 == 1)
        page.html += Carousel(page.up, i * 3, 4);
    for (int k = 0; k < paragraphs; ++k) {
        // The figure before the first paragraph loads at once because k is 0; the later ones are
        // lazy.
        if (k % 2 == 0 && k / 2 < figures)
            page.html += QStringLiteral("<figure>%1<figcaption>%2</figcaption></figure>\n")
                             .arg(PhotoTag(page.up, i * 5 + k / 2, k > 0), Esc(U(l.headlines[size_t((i + k) % 8)])));
        // A subheading comes before paragraphs 3, 10, 17 and so on, so the shortest article, with
        // 4 paragraphs, still gets one.
        if (k % 7 == 3)
            page.html += QStringLiteral("<h2>%1</h2>\n").arg(Esc(U(l.headlines[size_t((i + k) % 8)])));
        page.html += Paragraph(l, rng);
    }
    // Links to the next article, which is in the next language, and the last leads back to the
    // first. Following these links therefore passes through all twelve.
    page.html += QStringLiteral("<p><a href=\"../%1\">%2</a></p>\n")
                     .arg(ArticleName((i + 1) % kArticles), Esc(U(l.more)));
    page.html += QStringLiteral("</article>\n") + Aside(page, i) + QStringLiteral("</main>\n");
    Close(page);
    Put(page.rel, page.html.toUtf8());
    // The calls in main fix the reading order, because each page function adds its path as it
    // finishes.
    order << page.rel;
}

// Steps through 90 whole-euro amounts from 499, with 99 cents added for odd numbers. Index 3 gives
// 111 % 90 = 21, so 49900 + 21000 + 99 = 70999 cents, shown as 709.99. The result already contains
// the euro sign as an entity and must not be escaped again.
QString Price(int index)
{
    const int cents = 49900 + (index * 37 % 90) * 1000 + (index % 2 ? 99 : 0);
    return QStringLiteral("%1.%2 &#8364;").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

void ProductPage(int i, QStringList& order)
{
    const Language& l = *kLanguages[i % 3];
    Page page{QStringLiteral("shop/p%1.html").arg(i + 1, 2, 10, QLatin1Char('0')), &l, QStringLiteral("../"), {}};
    Rng rng(300 + i);
    const QString name = QStringLiteral("QV-%1").arg(100 + i * 7);
    Open(page, name, QStringLiteral("shop product"));
    page.html += QStringLiteral("<main class=\"columns\"><article>\n<h1>%1</h1>\n<div class=\"product\"><div>\n")
                     .arg(Esc(name));
    page.html += QStringLiteral("<img src=\"../img/product-%1.png\" width=\"640\" height=\"640\" alt=\"%2\">\n")
                     .arg(i % kProducts + 1, 2, 10, QLatin1Char('0'))
                     .arg(Esc(name));
    // The start moves by two photographs for each product while three are shown, so neighbouring
    // products share one. Product 9 starts at index 28, which wraps to photo-01.
    page.html += Carousel(page.up, 10 + i * 2, 3);
    page.html += QStringLiteral("</div><div>\n<p class=\"price\">%1</p>\n<button class=\"buy\" type=\"button\">%2</button>\n")
                     .arg(Price(i), Esc(U(l.buy)));
    page.html += Paragraph(l, rng) + Paragraph(l, rng);
    page.html += QStringLiteral("<h2>%1</h2>\n<table class=\"data\"><tbody>\n").arg(Esc(U(l.specs)));
    // The figures follow from the product number without random draws. The mAh row repeats the
    // watt-hour formula and divides by 11 in whole numbers: product 0 has 40 Wh and 40000 / 11 =
    // 3636 mAh. A change to the first row has to be made in the third as well.
    const struct {
        const char* key;
        QString value;
    } specs[] = {
        {"Wh", QString::number(40 + (i * 13) % 60)},
        {"V", QStringLiteral("%1").arg(11.1 + (i % 3) * 0.45, 0, 'f', 2)},
        {"mAh", QString::number((40 + (i * 13) % 60) * 1000 / 11)},
        {"kg", QStringLiteral("%1").arg(1.1 + (i % 7) * 0.12, 0, 'f', 2)},
        {"h", QStringLiteral("%1").arg(6.5 + (i * 3 % 9) * 0.7, 0, 'f', 1)},
        {"W", QString::number(45 + (i % 4) * 20)},
        {"cd/m²", QString::number(300 + (i % 5) * 50)},
    };
    // The keys are decoded as UTF-8 because of the raised two in the brightness unit; the values
    // are plain numbers and need no escaping.
    for (const auto& s : specs)
        page.html += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>\n").arg(Esc(U(s.key)), s.value);
    page.html += QStringLiteral("</tbody></table>\n</div></div>\n");
    for (int k = 0; k < 2 + i % 4; ++k)
        page.html += Paragraph(l, rng);
    // These links have no "../", as the target pages lie in the same folder. The last product
    // leads back to p01.
    page.html += QStringLiteral("<p><a href=\"p%1.html\">%2</a> &#183; <a href=\"index.html\">%3</a></p>\n")
                     .arg((i + 1) % kProducts + 1, 2, 10, QLatin1Char('0'))
                     .arg(Esc(U(l.more)), Esc(U(l.shop)));
    page.html += QStringLiteral("</article>\n") + Aside(page, -1) + QStringLiteral("</main>\n");
    Close(page);
    Put(page.rel, page.html.toUtf8());
    order << page.rel;
}

// The catalogue: cards whose thumbnails load as they scroll into view.
void Catalogue(QStringList& order)
{
    Page page{QStringLiteral("shop/index.html"), &kEnglish, QStringLiteral("../"), {}};
    Open(page, U(kEnglish.shop), QStringLiteral("shop"));
    page.html += QStringLiteral("<main class=\"wide\">\n<h1>%1</h1>\n").arg(Esc(U(kEnglish.shop)));
    page.html += Carousel(page.up, 20, 5);
    page.html += QStringLiteral("<div class=\"cards\">\n");
    // There are more cards than products or thumbnails, so both numbers wrap. Card 13 is German,
    // links to p04, shows thumb-14 and is named QV-121. With 48 cards and 24 thumbnails, each
    // thumbnail is used twice.
    for (int i = 0; i < 48; ++i) {
        const Language& l = *kLanguages[i % 3];
        // The small blank picture holds the place until the script copies data-src into src. The
        // chained arg calls fill the lowest marker number still open, so they must stand in the
        // order of the numbers; the model number fills both places marked %4.
        page.html += QStringLiteral("<div class=\"card\" lang=\"%1\"><a href=\"p%2.html\">"
                                    "<img src=\"../img/blank.png\" data-src=\"../img/thumb-%3.jpg\" width=\"320\" "
                                    "height=\"240\" alt=\"QV-%4\"></a><div class=\"body\"><b>QV-%4</b><br>%5<br>"
                                    "<span class=\"price\">%6</span></div></div>\n")
                         .arg(U(l.code))
                         .arg(i % kProducts + 1, 2, 10, QLatin1Char('0'))
                         .arg(i % kThumbs + 1, 2, 10, QLatin1Char('0'))
                         .arg(100 + (i % kProducts) * 7)
                         .arg(Esc(U(l.headlines[size_t(i % 8)])), Price(i));
    }
    page.html += QStringLiteral("</div>\n</main>\n");
    Close(page);
    Put(page.rel, page.html.toUtf8());
    order << page.rel;
}

// The comparison: one long table of every model and configuration.
void Comparison(QStringList& order)
{
    Page page{QStringLiteral("shop/compare.html"), &kGerman, QStringLiteral("../"), {}};
    Open(page, U(kGerman.specs), QStringLiteral("shop compare"));
    // Sentence 13 explains design capacity against full charge capacity, the two watt-hour columns
    // of the table. Reordering the sentences would put another text here.
    page.html += QStringLiteral("<main class=\"wide\">\n<h1>%1</h1>\n<p>%2</p>\n")
                     .arg(Esc(U(kGerman.specs)), Esc(U(kGerman.sentences[13])));
    page.html += QStringLiteral("<table class=\"data\"><thead><tr><th>Modell</th><th>Zellen</th><th>Wh</th>"
                                "<th>Nennkapazität Wh</th><th>Zyklen</th><th>Gewicht kg</th><th>Laufzeit h</th>"
                                "<th>Netzteil W</th><th>%1</th></tr></thead>\n<tbody>\n")
                     .arg(Esc(U(kGerman.price)));
    // Created once for the whole table; inside the loop it would restart for each row and repeat
    // the same figures.
    Rng rng(400);
    for (int r = 0; r < 600; ++r) {
        // Three to six cells and a design capacity of 35 to 100 Wh.
        const int cells = 3 + rng.Below(4);
        const double design = 35 + rng.Below(66);
        // What the pack still holds is 70 to 100 percent of the design figure, so the Wh column
        // does not exceed the one beside it. A design of 80 with a draw of 0.5 gives 80 * 0.85 =
        // 68.0.
        const double full = design * (0.7 + 0.3 * rng.Unit());
        // The row number splits into model and configuration: row 47 is model 7, so QV-149 linking
        // to p08, in configuration 5. The running time divides the full capacity by a draw of 4 to
        // 12 watts; 68 Wh at 8 W gives 8.5 hours. The row is left open here and closed by the next
        // template, after the power adapter and the price.
        page.html += QStringLiteral("<tr><td><a href=\"p%1.html\">QV-%2-%3</a></td><td>%4</td><td>%5</td><td>%6</td>"
                                    "<td>%7</td><td>%8</td><td>%9</td>")
                         .arg(r % kProducts + 1, 2, 10, QLatin1Char('0'))
                         .arg(100 + (r % kProducts) * 7)
                         .arg(r / kProducts + 1)
                         .arg(cells)
                         .arg(full, 0, 'f', 1)
                         .arg(design, 0, 'f', 1)
                         .arg(50 + rng.Below(900))
                         .arg(0.9 + rng.Unit() * 1.6, 0, 'f', 2)
                         .arg(full / (4 + rng.Unit() * 8), 0, 'f', 1);
        page.html += QStringLiteral("<td>%1</td><td>%2</td></tr>\n").arg(45 + rng.Below(4) * 20).arg(Price(r));
    }
    page.html += QStringLiteral("</tbody></table>\n</main>\n");
    Close(page);
    Put(page.rel, page.html.toUtf8());
    order << page.rel;
}

// A gallery: many large photographs, all but the first few lazy.
void Gallery(const Language& l, int first, QStringList& order)
{
    // The file name must match the travel link that Nav builds from the same language code.
    Page page{QStringLiteral("gallery/travel-%1.html").arg(U(l.code)), &l, QStringLiteral("../"), {}};
    Rng rng(500 + first);
    Open(page, U(l.travel), QStringLiteral("gallery"));
    page.html += QStringLiteral("<main class=\"wide\">\n<h1>%1</h1>\n").arg(Esc(U(l.travel)));
    page.html += Paragraph(l, rng);
    page.html += QStringLiteral("<div class=\"gallery\">\n");
    // Sixteen photographs from `first` on, wrapping at the end of the set: a start of 18 shows
    // photo-19 to photo-28 and then photo-01 to photo-06. The first four load at once.
    for (int i = 0; i < 16; ++i)
        page.html += QStringLiteral("<figure>%1<figcaption>%2</figcaption></figure>\n")
                         .arg(PhotoTag(page.up, first + i, i >= 4), Esc(U(l.sentences[size_t((first + i) % 16)])));
    page.html += QStringLiteral("</div>\n</main>\n");
    Close(page);
    Put(page.rel, page.html.toUtf8());
    order << page.rel;
}

// A front page: the carousel and the language's articles as cards.
void Front(const Language& l, const QString& rel, QStringList& order)
{
    // A path without a slash lies at the root and needs no way back. Only one folder level is
    // handled; a deeper path would still get a single "../".
    const bool root = !rel.contains(QLatin1Char('/'));
    Page page{rel, &l, root ? QString() : QStringLiteral("../"), {}};
    // The first letter of the code separates the seeds, so two languages whose codes begin alike
    // would share a random sequence.
    Rng rng(600 + int(l.code[0]));
    Open(page, U(l.news), QStringLiteral("front"));
    page.html += QStringLiteral("<main class=\"columns\"><article>\n");
    // The second letter's character code picks the start: for "en" it is 110 % 28 = 26, which
    // shows photo-27, photo-28, photo-01 and photo-02.
    page.html += Carousel(page.up, int(l.code[1]) % kPhotos, 4);
    page.html += QStringLiteral("<div class=\"cards\">\n");
    for (int i = 0; i < kArticles; ++i) {
        // Compares addresses, so `l` has to be the table's own constant; for a copy no card would
        // be written.
        if (kLanguages[i % 3] != &l)
            continue;
        // The paragraph arrives as finished markup and is put in unescaped. The thumbnails have
        // ordinary src addresses here and load without the script.
        page.html += QStringLiteral("<div class=\"card\"><a href=\"%1%2\"><img src=\"%1img/thumb-%3.jpg\" width=\"320\" "
                                    "height=\"240\" alt=\"\"></a><div class=\"body\"><b>%4</b>%5</div></div>\n")
                         .arg(page.up, ArticleName(i))
                         .arg(i % kThumbs + 1, 2, 10, QLatin1Char('0'))
                         .arg(Esc(U(l.headlines[size_t(i / 3 * 2 % 8)])), Paragraph(l, rng));
    }
    page.html += QStringLiteral("</div>\n</article>\n") + Aside(page, -1) + QStringLiteral("</main>\n");
    Close(page);
    Put(page.rel, page.html.toUtf8());
    order << page.rel;
}

// Returns false only when the source cannot be opened. A failed write is reported by Put through
// g_failed, so true does not mean that the copy is on disk.
bool CopyFile(const QString& from, const QString& rel)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qvwebgen: cannot read %s\n", qPrintable(from));
        return false;
    }
    Put(rel, in.readAll());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reads this variable when the application object is created, so it has to be set before
    // that. The offscreen platform lets the program run without a display; a value already set by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Needed before fonts and text painting can be used. It takes argc by reference and may remove
    // options meant for Qt itself, which is why the arguments are checked after it.
    QGuiApplication app(argc, argv);
    QString font, licence;
    // The program name, the folder and whole pairs of option and value make an even count: 2, 4 or
    // 6. An odd count means an option without its value.
    bool usage = argc < 2 || argc % 2 != 0;
    for (int i = 2; i + 1 < argc && !usage; i += 2) {
        if (std::strcmp(argv[i], "--font") == 0)
            font = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--licence") == 0)
            licence = QString::fromLocal8Bit(argv[i + 1]);
        else
            usage = true;
    }
    // The font and its licence are accepted only together, so the set cannot ship one without the
    // other.
    if (usage || font.isEmpty() != licence.isEmpty()) {
        std::fprintf(stderr, "usage: %s OUT_DIR [--font TTF --licence FILE]\n", argv[0]);
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(g_out)) {
        std::fprintf(stderr, "qvwebgen: cannot make %s\n", argv[1]);
        return 1;
    }
    // Set before any page is written, because Close reads the global to decide on the licence
    // link.
    const bool withFont = g_withFont = !font.isEmpty();
    if (withFont) {
        if (!CopyFile(font, QStringLiteral("fonts/DejaVuSans.ttf")) ||
            !CopyFile(licence, QStringLiteral("fonts/LICENSE-DejaVu.txt")))
            return 1;
        // Registers the font with this process so that captions and labels in the pictures can use
        // it; this has to come before the first Photo. If loading fails the run goes on, with the
        // pictures in the generic family and the pages still using the copied file.
        const int id = QFontDatabase::addApplicationFont(font);
        if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
            g_fontFamily = QFontDatabase::applicationFontFamilies(id).first();
    }

    Put(QStringLiteral("css/site.css"), StyleSheet(withFont));
    Put(QStringLiteral("js/site.js"), Script());
    Put(QStringLiteral("img/logo.svg"), LogoSvg());
    // Has the 4 to 3 shape of the thumbnails it stands in for, so a card keeps its size when the
    // real picture arrives. Its colour equals the background the stylesheet gives to card
    // pictures.
    QImage blank(4, 3, QImage::Format_RGB32);
    blank.fill(QColor(232, 236, 239));
    PutImage(QStringLiteral("img/blank.png"), blank, "PNG", -1);
    // File numbers start at 1 and indices at 0, the same shift that PhotoTag applies. The
    // two-digit pattern here and in the page functions has to stay the same for the links to work.
    for (int i = 0; i < kPhotos; ++i)
        PutImage(QStringLiteral("img/photo-%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0')), Photo(i, 1600, 900), "JPEG", 82);
    for (int i = 0; i < kThumbs; ++i)
        PutImage(QStringLiteral("img/thumb-%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0')), Photo(100 + i, 320, 240),
                 "JPEG", 80);
    for (int i = 0; i < kProducts; ++i)
        PutImage(QStringLiteral("img/product-%1.png").arg(i + 1, 2, 10, QLatin1Char('0')), Product(i, 640), "PNG", -1);

    // The pages, in the order the profile reads them: light and heavy pages
    // mixed, the three languages taking turns.
    QStringList order;
    Front(kEnglish, QStringLiteral("index.html"), order);
    for (int i = 0; i < kArticles; ++i) {
        Article(i, order);
        // A product page follows articles 3, 7 and 11, which places products 0, 1 and 2.
        if (i % 4 == 3)
            ProductPage(i / 4, order);
    }
    Front(kGerman, QStringLiteral("news/index-de.html"), order);
    Catalogue(order);
    // Carries on at 3 because the article loop has already written the first three products. With
    // another number of articles this start would have to change, or products would be written
    // twice or left out.
    for (int i = 3; i < kProducts; ++i)
        ProductPage(i, order);
    // The galleries start at photographs 0, 9 and 18 with 16 each, so neighbouring ones share
    // seven and together they use the whole set of 28.
    Gallery(kEnglish, 0, order);
    Front(kRussian, QStringLiteral("news/index-ru.html"), order);
    Gallery(kGerman, 9, order);
    Comparison(order);
    Gallery(kRussian, 18, order);

    // The index last: its presence says the set is whole.
    Put(QStringLiteral("pages.txt"), order.join(QLatin1Char('\n')).toUtf8() + '\n');
    if (g_failed)
        return 1;
    // The cast gives printf one fixed type, as the width of the list's size type depends on the Qt
    // version.
    std::printf("qvwebgen: %lld pages in %s\n", static_cast<long long>(order.size()), argv[1]);
    return 0;
}
