/*
 * Turns HTML into PDF files by running an installed Chromium in a child process, and builds the
 * HTML of several legal documents in Spanish and English. The builders only return a string and
 * touch no files; a caller passes that string to the printing function with a target path. Most
 * builders begin with one shared style sheet, and some add a second one that overrides parts of
 * it. Where companion functions return names, rows or paragraphs of a document, they read the same
 * data as its builder, so the expected text and the printed text change together.
 */
#include "support/PrintedDocuments.h"

#include "support/PdfFixtures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace quillstone::test {

// Writes the HTML to a scratch file, starts the browser on it and waits for the child to end, with
// no time limit of its own. Throws std::runtime_error when no browser is found, when fork fails,
// or when the child does not exit with 0 and leave a non-empty file. An existing file at the
// target path is deleted before the browser starts, so after a failure the old content is gone
// too.
void printHtmlToPdf(const std::string& html, const std::filesystem::path& pdf)
{
    // Tried in this order, and the first path the process may execute wins. These are full paths
    // because execv below does not search PATH, so a browser installed elsewhere is not found.
    const char* const candidates[] = {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"};
    std::string browser;
    for (const char* candidate : candidates)
        if (access(candidate, X_OK) == 0) {
            browser = candidate;
            break;
        }
    if (browser.empty())
        throw std::runtime_error("Chromium is not installed (scripts/setup.sh installs it)");

    // Holds the HTML source and the browser profile, and is removed with its contents when the
    // function returns or throws. It has to outlive the child, which reads from it and writes to
    // it; the wait below guarantees that on the path where a child was started.
    ScratchDir work;
    const std::filesystem::path source = work / "document.html";
    writeBytes(source, html);
    // A profile directory of its own keeps this run apart from a browser the user may have open.
    // With a shared profile, Chromium can hand the request over to the running instance and exit,
    // and the wait below would then say nothing about the print.
    const std::string profile = "--user-data-dir=" + (work / "profile").string();
    // Made absolute here, against the working directory of this process, so the browser is not
    // left to resolve a relative target itself.
    const std::string output = "--print-to-pdf=" + std::filesystem::absolute(pdf).string();
    // The path is joined on as it stands, without percent-encoding, so the scratch path must not
    // contain characters with a meaning in URLs, such as # or %.
    const std::string url = "file://" + source.string();
    // The first entry is the program path, which execv expects to be repeated as argument zero.
    // Chromium does not start as root with its sandbox on, as is common in containers, hence
    // --no-sandbox. Without --no-pdf-header-footer the browser would print its own date, title and
    // address lines, which would mix extra text into the pages; margin boxes set in a document's
    // own CSS are still drawn.
    std::vector<std::string> args = {browser,         "--headless",   "--no-sandbox", "--disable-gpu",
                                     "--no-first-run", "--no-pdf-header-footer",        profile,
                                     output,          url};
    // These pointers lead into the strings owned by args, so args must not grow or change from
    // here until execv has run. A reallocation would leave them dangling.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // execv finds the end of the argument list by this null pointer, since it is given no count.
    argv.push_back(nullptr);

    // Without this, a file left from an earlier run would pass the size check below even if the
    // browser wrote nothing. A target that does not exist is not an error for remove.
    std::filesystem::remove(pdf);
    // The argument strings and the pointer array are complete before the fork, so the child has
    // nothing left to allocate. It calls only open, dup2, execv and _exit, which POSIX allows
    // after a fork even when the parent has several threads and one of them held a lock at that
    // moment.
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // Sends the browser's messages away from the test output. If /dev/null cannot be opened
        // the child goes on with the inherited streams, as noise is no reason to fail the print.
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        // Reached only when execv fails, since on success it does not return. The parent sees
        // status 127, the shell's usual code for a command that could not be run, and throws.
        // _exit ends the child at once, without running the exit handlers or flushing the stdio
        // buffers copied from the parent; returning or throwing here instead would delete the
        // scratch directory the parent still owns.
        _exit(127);
    }
    int status = 0;
    // waitpid returns -1 when a signal interrupts it, so the wait is repeated. Going on early
    // would read a status that was never filled in.
    while (waitpid(child, &status, 0) < 0) {
    }
    std::error_code ec;
    // The order of the tests matters. WEXITSTATUS has a meaning only after WIFEXITED is true, so a
    // child killed by a signal is caught first. The size is looked at last because an exit code of
    // 0 alone does not prove that a file was written. For a missing file file_size sets ec and
    // returns the largest value of its type, not 0, so ec has to be tested as well, and after the
    // call.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::filesystem::file_size(pdf, ec) == 0 || ec)
        throw std::runtime_error("Chromium could not print " + pdf.string());
}

namespace {

// Shared by the builders that put it in their head. A5 less the side margins leaves 148 - 14 - 14
// = 120 mm for the text, and 210 - 16 - 18 = 176 mm in height. The tabbed class is needed for
// lines that set two parts side by side with tab characters: HTML would otherwise fold a run of
// tabs into one space, and justifying would shift the parts. A style block placed after this one
// wins wherever both set the same property with equal specificity.
const char* const style = R"(<style>
@page { size: A5; margin: 16mm 14mm 18mm 14mm; }
body { font-family: "Liberation Serif", serif; font-size: 10pt; line-height: 1.38; margin: 0; }
p { text-align: justify; margin: 0 0 5pt 0; }
h1 { font-size: 12.5pt; text-align: center; margin: 0 0 8pt 0; }
h2 { font-size: 10.5pt; text-align: center; margin: 10pt 0 5pt 0; }
h3 { font-size: 10pt; margin: 8pt 0 3pt 0; }
.tabbed { white-space: pre; text-align: left; }
</style>)";

} // namespace

// A lease on the shared style alone, with chapters as h2 and clauses as h3. The opening headings
// for the parties and the recitals are h2 as well, so that level does not always mean a chapter.
// The recitals begin with ordinals, yet they are plain paragraphs. The amounts agree with each
// other: twelve payments of 1,800 make the yearly rent of 21,600, so a change to one needs the
// other changed too.
std::string leaseHtml()
{
    // The first literal is wrapped in std::string because two character pointers cannot be added;
    // from there on every + works on a string. In the raw literals line breaks and tabs count as
    // text, so an editor that turns tabs into spaces would change the signature line.
    return std::string(R"(<!doctype html><html lang="es"><head><meta charset="utf-8">)") + style + R"(</head><body>
<h1>CONTRATO DE ARRENDAMIENTO DE LOCAL DE NEGOCIO</h1>
<p>En Valladolid, a tres de febrero de dos mil veinticinco.</p>
<h2>REUNIDOS</h2>
<p>De una parte, DOÑA MARÍA ISABEL FERNÁNDEZ GÓMEZ, mayor de edad, con DNI 50123456K y domicilio en la calle Santiago 14, 47001 Valladolid, en adelante la arrendadora.</p>
<p>De otra parte, INVERSIONES PISUERGA S.L., con CIF B47654321 y domicilio social en la avenida de Zamora 88, representada por DON JAVIER RUIZ ORTEGA, con DNI 12987654Z, en adelante la arrendataria.</p>
<p>Ambas partes se reconocen capacidad legal suficiente para obligarse y, a tal efecto,</p>
<h2>EXPONEN</h2>
<p>Primero. Que la arrendadora es propietaria del local comercial situado en la planta baja del edificio de la calle Platerías 9, con una superficie construida de ciento veinte metros cuadrados, inscrito en el Registro de la Propiedad número tres.</p>
<p>Segundo. Que la arrendataria desea destinar el local a la venta minorista de artículos de papelería y librería, y que ambas partes convienen en celebrar el presente contrato con arreglo a las siguientes</p>
<h2>CAPÍTULO I. OBJETO Y DURACIÓN</h2>
<h3>CLÁUSULA PRIMERA. OBJETO</h3>
<p>La arrendadora cede en arrendamiento a la arrendataria el local descrito en el expositivo primero, que esta acepta en el estado de conservación en que se encuentra, del que declara tener pleno conocimiento por haberlo visitado antes de la firma.</p>
<p>Queda prohibido destinar el local a cualquier otro uso sin el consentimiento expreso y escrito de la arrendadora, así como subarrendarlo o ceder el contrato a terceros.</p>
<h3>CLÁUSULA SEGUNDA. DURACIÓN</h3>
<p>El contrato tendrá una duración de cinco años a contar desde la fecha de entrega de llaves, prorrogable por periodos anuales si ninguna de las partes comunica a la otra su voluntad de darlo por terminado con una antelación mínima de cuatro meses.</p>
<p>La arrendataria podrá desistir del contrato una vez transcurrido el segundo año, preavisando por escrito con tres meses de antelación e indemnizando a la arrendadora con una mensualidad de renta por cada año que reste por cumplir.</p>
<h2>CAPÍTULO II. RENTA Y GARANTÍAS</h2>
<h3>CLÁUSULA TERCERA. RENTA</h3>
<p>La renta anual se fija en veintiún mil seiscientos euros, pagadera en doce mensualidades de mil ochocientos euros cada una, por anticipado y dentro de los siete primeros días de cada mes, mediante transferencia a la cuenta bancaria que designe la arrendadora.</p>
<p>La renta se actualizará cada año, en la fecha en que se cumpla cada año de vigencia del contrato, conforme a la variación porcentual experimentada por el índice de garantía de competitividad publicado por el organismo estadístico oficial.</p>
<p>El retraso en el pago de dos mensualidades facultará a la arrendadora para resolver el contrato y reclamar, además de las cantidades debidas, los intereses de demora devengados hasta la fecha del pago efectivo.</p>
<h3>CLÁUSULA CUARTA. FIANZA Y GARANTÍA ADICIONAL</h3>
<p>A la firma del presente contrato la arrendataria entrega dos mensualidades en concepto de fianza legal, que la arrendadora depositará en el organismo autonómico competente, y constituye además un aval bancario a primer requerimiento por importe de seis meses de renta.</p>
<p>La fianza no devengará intereses y será devuelta al término del arrendamiento, una vez comprobado el buen estado del local y el pago de todos los suministros.</p>
<h2>CAPÍTULO III. CONSERVACIÓN Y OBRAS</h2>
<h3>CLÁUSULA QUINTA. OBRAS</h3>
<p>La arrendataria no podrá realizar obras que modifiquen la configuración del local sin autorización escrita de la arrendadora. Las mejoras quedarán en beneficio de la finca sin derecho a compensación alguna.</p>
<h3>CLÁUSULA SEXTA. JURISDICCIÓN</h3>
<p>Para cualquier controversia derivada del presente contrato las partes se someten a los juzgados y tribunales de Valladolid, con renuncia a cualquier otro fuero que pudiera corresponderles.</p>
<p>Y en prueba de conformidad firman el presente documento por duplicado en el lugar y la fecha indicados.</p>
<p class="tabbed">LA ARRENDADORA					LA ARRENDATARIA</p>
</body></html>)";
}

// A legal opinion on A4 with a letter-spaced title, a reference line split by tabs and a ruled
// table with right-aligned amounts. The numbered h3 headings count on from 1 to 5 across the three
// chapters instead of starting again in each.
std::string opinionHtml()
{
    // The second style block follows the shared one, so its @page rule replaces A5 with A4 and
    // leaves 210 - 24 - 24 = 162 mm for the text. The title's spacing adds 0.32 x 14 = 4.48 points
    // after each letter. The two br tags force a new line just before a word that could open a
    // clause or an article, although the sentence is still running. Two later paragraphs do the
    // reverse and open with a capitalised article number while being body text. Rewrapping or
    // joining these lines would lose those cases.
    return std::string(R"(<!doctype html><html lang="es"><head><meta charset="utf-8">)") + style + R"(<style>
@page { size: A4; margin: 22mm 24mm; }
h1.spaced { letter-spacing: 0.32em; font-size: 14pt; }
table { border-collapse: collapse; width: 100%; margin: 4pt 0 8pt 0; }
th, td { border: 0.5pt solid #444; padding: 2pt 5pt; font-size: 9pt; text-align: left; }
td.amount { text-align: right; }
</style></head><body>
<h1 class="spaced">DICTAMEN</h1>
<p class="tabbed">Ref.: DJ-2025/117			Burgos, 14 de marzo de 2025</p>
<p>Destinatario: Consejo de Administración de Distribuciones Arlanza S.A.</p>
<p>Asunto: tratamiento de la indemnización por clientela tras la extinción del contrato de agencia.</p>
<h2>CAPÍTULO I. ANTECEDENTES</h2>
<h3>NUMERAL 1. Objeto de la consulta</h3>
<p>La sociedad consultante extinguió el contrato de agencia que la vinculaba con su agente comercial en la provincia y pregunta por la cuantía y la calificación de las cantidades reclamadas por este.</p>
<h3>NUMERAL 2. Hechos relevantes</h3>
<p>El contrato se celebró por tiempo indefinido y contenía una cláusula de no competencia postcontractual de dos años, así como una<br>
cláusula penal pactada para el caso de preaviso insuficiente, cuyo alcance discuten las partes.</p>
<h2>CAPÍTULO II. CONSIDERACIONES</h2>
<h3>NUMERAL 3. Fundamentos</h3>
<p>La autonomía de la voluntad que consagra el<br>
artículo 1.255 del Código Civil establece el marco general, pero no permite a las partes renunciar por anticipado a la indemnización por clientela.</p>
<p>Artículo 28 de la Ley 12/1992, sobre contrato de agencia, reconoce al agente esa indemnización cuando haya aportado nuevos clientes o incrementado sensiblemente las operaciones con la clientela preexistente.</p>
<p>Artículo 10, apartado segundo, del mismo texto legal impone un preaviso de un mes por cada año de vigencia, con un máximo de seis meses.</p>
<h3>NUMERAL 4. Cuantificación</h3>
<p>Las cantidades reclamadas y el tratamiento que proponemos para cada una son los siguientes:</p>
<table>
<tr><th>Concepto</th><th>Importe</th><th>Tratamiento propuesto</th></tr>
<tr><td>Clientela perdida</td><td class="amount">198.000 €</td><td>Ingreso computable</td></tr>
<tr><td>Preaviso omitido</td><td class="amount">24.500 €</td><td>Rendimiento irregular</td></tr>
<tr><td>Intereses de demora</td><td class="amount">3.120 €</td><td>Ganancia patrimonial</td></tr>
</table>
<p>La suma reclamada resulta razonable a la vista de la retribución media del agente durante los últimos cinco años.</p>
<h2>CAPÍTULO III. CONCLUSIONES</h2>
<h3>NUMERAL 5. Conclusión</h3>
<p>Procede abonar la indemnización por clientela y la correspondiente al preaviso omitido, sin que la cláusula de no competencia justifique una reducción adicional.</p>
<p class="tabbed">Fdo.: Lucía Barrio Esteban		Colegiada 4471</p>
</body></html>)";
}

// A notarial deed whose clause headings are an ordinal followed by a full stop, a dash and a
// title. Several body paragraphs also open with an ordinal word, among them the two parts of the
// payment and the remark on first occupation, so the word alone does not tell a heading from text.
// The recitals carry roman numerals inside plain paragraphs. The two payments, 18,600 and 167,400,
// add up to the price of 186,000.
std::string deedOfSaleHtml()
{
    // The added class centres the deed number and sets it in bold, which makes it look like a
    // heading although it is a p element. The page size and the other rules stay those of the
    // shared style.
    return std::string(R"(<!doctype html><html lang="es"><head><meta charset="utf-8">)") + style + R"(<style>
.number { text-align: center; font-weight: bold; }
</style></head><body>
<h1>ESCRITURA DE COMPRAVENTA</h1>
<p class="number">NÚMERO MIL DOSCIENTOS TREINTA Y CUATRO</p>
<p>En Salamanca, mi residencia, a veintidós de mayo de dos mil veinticinco.</p>
<p>Ante mí, RAFAEL MONTERO IGLESIAS, Notario del Ilustre Colegio de Castilla y León, con residencia en Salamanca,</p>
<h2>COMPARECEN</h2>
<p>DON ANTONIO SÁNCHEZ LUCAS, mayor de edad, casado en régimen de separación de bienes, jubilado, vecino de Salamanca, con domicilio en la calle Toro número 31, y con documento nacional de identidad 07812345L.</p>
<p>DOÑA ELENA VICENTE MARCOS, mayor de edad, soltera, ingeniera agrónoma, vecina de Ciudad Rodrigo, con domicilio en la plaza Mayor número 6, y con documento nacional de identidad 09876543M.</p>
<h2>INTERVIENEN</h2>
<p>Ambos en su propio nombre y derecho. Les identifico por sus documentos reseñados y tienen, a mi juicio, la capacidad legal necesaria para otorgar esta escritura de compraventa, y al efecto</p>
<h2>EXPONEN</h2>
<p>I.- Que DON ANTONIO SÁNCHEZ LUCAS es dueño en pleno dominio de la siguiente finca: URBANA. Vivienda situada en la planta segunda, puerta B, del edificio señalado con el número 12 de la Rúa Antigua de Salamanca. Tiene una superficie útil de ochenta y seis metros cuadrados y se compone de vestíbulo, salón comedor, cocina, tres dormitorios y dos baños. Linda: frente, rellano y caja de escalera; derecha entrando, vivienda puerta A; izquierda, calle Libreros; y fondo, patio de manzana.</p>
<p>II.- Que le pertenece por compra a la mercantil Construcciones Tormes, S.A., en escritura autorizada por el Notario de Salamanca don Luis Prieto Hernández el nueve de octubre de mil novecientos noventa y ocho, inscrita en el Registro de la Propiedad número dos de Salamanca, al tomo 3.412, libro 801, folio 66, finca número 28.447.</p>
<p>III.- Que según manifiesta la parte vendedora y resulta de la información registral que he obtenido, la finca se halla libre de cargas y gravámenes, y al corriente en el pago de los gastos de comunidad, según certificación del secretario que me entregan y dejo unida a esta matriz.</p>
<p>IV.- Que, habiendo convenido la compraventa de dicha finca, la formalizan con arreglo a las siguientes</p>
<h2>ESTIPULACIONES</h2>
<h3>PRIMERA.- OBJETO.</h3>
<p>DON ANTONIO SÁNCHEZ LUCAS vende y transmite a DOÑA ELENA VICENTE MARCOS, que compra y adquiere, la finca descrita en el expositivo I de esta escritura, como cuerpo cierto, con cuanto le es inherente y accesorio, libre de cargas, gravámenes, arrendatarios y ocupantes.</p>
<h3>SEGUNDA.- PRECIO Y FORMA DE PAGO.</h3>
<p>El precio de la compraventa es de CIENTO OCHENTA Y SEIS MIL EUROS (186.000,00 €), que se paga de la forma siguiente:</p>
<p>Primero, la cantidad de dieciocho mil seiscientos euros, entregada por la parte compradora antes de este acto en concepto de arras penitenciales, de la que la parte vendedora otorga carta de pago.</p>
<p>Segundo, el resto, ciento sesenta y siete mil cuatrocientos euros, mediante cheque bancario nominativo de la Caja Rural de Salamanca número 4.471.208, que la parte vendedora recibe en este acto, salvo buen fin, y del que deduzco testimonio para unir a esta matriz.</p>
<h3>TERCERA.- ENTREGA Y POSESIÓN.</h3>
<p>La parte vendedora entrega en este acto las llaves de la vivienda, y la parte compradora queda en posesión de la finca desde hoy, con todos sus derechos y obligaciones.</p>
<p>Primera ocupación: la parte vendedora declara que la vivienda se ocupó por primera vez en mil novecientos noventa y nueve y que desde entonces no ha sufrido obras que requieran licencia.</p>
<h3>CUARTA.- CERTIFICADO DE EFICIENCIA ENERGÉTICA.</h3>
<p>La parte vendedora entrega a la compradora el certificado de eficiencia energética de la vivienda, con calificación E, expedido por técnico competente y registrado en el órgano autonómico, del que se incorpora copia a esta matriz.</p>
<h3>QUINTA.- SITUACIÓN URBANÍSTICA Y COMUNIDAD.</h3>
<p>La parte vendedora manifiesta que no existen derramas pendientes aprobadas por la comunidad de propietarios ni expedientes de disciplina urbanística que afecten a la finca. La parte compradora se subroga en los derechos y obligaciones de la comunidad desde el día de hoy.</p>
<h3>SEXTA.- GASTOS E IMPUESTOS.</h3>
<p>Los gastos e impuestos derivados de esta escritura se satisfarán según ley, salvo el Impuesto sobre el Incremento de Valor de los Terrenos de Naturaleza Urbana, que será de cuenta exclusiva de la parte vendedora. La parte compradora solicita el tipo reducido del Impuesto sobre Transmisiones Patrimoniales por adquirir su vivienda habitual.</p>
<h2>OTORGAMIENTO Y AUTORIZACIÓN</h2>
<p>Así lo dicen y otorgan los comparecientes, a quienes hago de palabra las reservas y advertencias legales, en especial las relativas a la afección de la finca al pago del impuesto y a la obligación de presentar esta escritura en la oficina liquidadora. Leída por mí esta escritura a los comparecientes, por su elección, la aprueban y firman conmigo.</p>
<p>De haber identificado a los otorgantes, de que el consentimiento ha sido libremente prestado y de que el otorgamiento se adecua a la legalidad y a la voluntad debidamente informada de los intervinientes, y de todo lo demás contenido en este instrumento público, extendido en tres folios de papel timbrado, yo, el Notario, doy fe.</p>
<p class="tabbed">LA PARTE VENDEDORA				LA PARTE COMPRADORA</p>
<p>Firmado: Antonio Sánchez Lucas. Elena Vicente Marcos. Rafael Montero Iglesias. Rubricados y sellado.</p>
</body></html>)";
}

// An English agreement with numbered h3 headings and no h2 level. The clause numbers, such as 2.1,
// are typed into the paragraphs rather than made by a list or a CSS counter, so they belong to the
// text itself and have to be renumbered by hand when a clause is added or removed.
std::string servicesAgreementHtml()
{
    // A raw literal ends at the first closing parenthesis followed directly by a double quote. The
    // defined terms here have the quote before the parenthesis, which is allowed; the opposite
    // order inside the text would cut the literal short.
    return std::string(R"(<!doctype html><html lang="en"><head><meta charset="utf-8">)") + style + R"(</head><body>
<h1>SERVICES AGREEMENT</h1>
<p>THIS AGREEMENT is dated 3 March 2025 and is made BETWEEN:</p>
<p>(1) HARBOUR DATA SERVICES LIMITED, a company incorporated in England and Wales with company number 08123456, whose registered office is at 14 Quay Street, Bristol BS1 4DJ (the "Supplier"); and</p>
<p>(2) KESTREL FREIGHT LLP, a limited liability partnership with number OC401122, whose registered office is at 9 Harbour Road, Southampton SO14 2AQ (the "Customer").</p>
<p>IT IS AGREED as follows:</p>
<h3>1. DEFINITIONS</h3>
<p>1.1 In this agreement "Services" means the data hosting, backup and monitoring services set out in the Schedule, and "Service Levels" means the availability targets stated there.</p>
<p>1.2 "Business Day" means a day other than a Saturday, Sunday or public holiday in England when banks in London are open for business.</p>
<h3>2. SERVICES</h3>
<p>2.1 The Supplier shall provide the Services from the Commencement Date with reasonable skill and care, in accordance with good industry practice and the Service Levels.</p>
<p>2.2 The Supplier shall appoint an account manager who shall have authority to bind the Supplier on all day-to-day matters relating to the Services.</p>
<p>2.3 If the Supplier fails to meet a Service Level in any month, the Customer shall be entitled to the service credits stated in the Schedule, which shall be its sole remedy for that failure.</p>
<h3>3. FEES AND PAYMENT</h3>
<p>3.1 The Customer shall pay the monthly fee of four thousand three hundred pounds, plus value added tax, within thirty days of receiving a valid invoice.</p>
<p>3.2 Interest on late payment shall accrue at four per cent a year above the base rate of the Bank of England from the due date until payment.</p>
<h3>4. CONFIDENTIALITY</h3>
<p>4.1 Each party shall keep confidential all information of the other party that it obtains under this agreement and shall not use it except to perform its obligations.</p>
<h3>5. LIMITATION OF LIABILITY</h3>
<p>5.1 Neither party shall be liable for any indirect or consequential loss. The Supplier's total liability in any contract year shall not exceed the fees paid in that year.</p>
<h3>6. TERM AND TERMINATION</h3>
<p>6.1 This agreement shall continue for three years and then until terminated by either party giving not less than six months' written notice.</p>
<p>6.2 Either party may terminate this agreement at once by notice if the other commits a material breach which is not remedied within thirty days of a written request.</p>
<h3>7. GOVERNING LAW</h3>
<p>7.1 This agreement and any dispute arising out of it shall be governed by the law of England and Wales, and the parties submit to the exclusive jurisdiction of its courts.</p>
<p class="tabbed">Signed for the Supplier			Signed for the Customer</p>
</body></html>)";
}

// The one source for the court's name in the running header, so a caller can compare page text
// with exactly what was printed. It is pasted into a CSS string in double quotes, and therefore
// must not contain a double quote or a backslash.
std::string judgmentCourtName() { return "JUZGADO DE PRIMERA INSTANCIA N.º 4 DE VALLADOLID"; }

// A judgment with a running header and a page count on each page, both drawn by CSS margin boxes
// and not part of the body. The ordinals start again at the first in each of three sections, and
// they are bold words at the start of a paragraph, not headings, so an ordinal is unique only
// together with its section. The sums agree: 48,350 claimed less 680 for repairs gives the 47,670
// awarded.
std::string judgmentHtml()
{
    // Carries a complete style of its own and leaves out the shared one. The first literal stops
    // right after the double quote that opens the CSS content value, and the literal after the
    // court's name begins with the quote that closes it. Removing either quote would break the
    // @page rule and with it the header. The counters are filled in by the browser, so the page
    // total follows the real length of the document.
    return std::string(R"(<!doctype html><html lang="es"><head><meta charset="utf-8"><style>
@page { size: A5; margin: 22mm 15mm 20mm 15mm;
        @top-center { content: ")") + judgmentCourtName() + R"("; font-family: "Liberation Serif", serif;
                      font-size: 8pt; border-bottom: 0.5pt solid #555; }
        @bottom-right { content: "Página " counter(page) " de " counter(pages); font-family: "Liberation Serif", serif;
                        font-size: 8pt; } }
body { font-family: "Liberation Serif", serif; font-size: 10.5pt; line-height: 1.45; margin: 0; }
p { text-align: justify; margin: 0 0 5pt 0; }
h1 { font-size: 12pt; text-align: center; margin: 0 0 8pt 0; }
h2 { font-size: 10.5pt; text-align: center; margin: 10pt 0 6pt 0; }
</style></head><body>
<h1>SENTENCIA N.º 87/2025</h1>
<p>En Valladolid, a doce de mayo de dos mil veinticinco.</p>
<p>Vistos por Doña Beatriz Calvo Arranz, Magistrada-Juez del Juzgado de Primera Instancia número cuatro de esta ciudad, los presentes autos de juicio ordinario número 312/2025, seguidos a instancia de TALLERES DUERO S.L., representada por la Procuradora doña Pilar Gallego Rey y asistida por el Letrado don Ignacio Martín Sanz, contra CONSTRUCCIONES ESGUEVA S.A., representada por el Procurador don Luis Ortega Pino, sobre reclamación de cantidad.</p>
<h2>ANTECEDENTES DE HECHO</h2>
<p><b>PRIMERO.-</b> Por la representación procesal de la parte actora se presentó demanda de juicio ordinario en la que, tras alegar los hechos y fundamentos de derecho que estimó pertinentes, terminó suplicando que se dictara sentencia por la que se condenara a la demandada a abonar la suma de cuarenta y ocho mil trescientos cincuenta euros, importe de las facturas impagadas por los trabajos de carpintería metálica ejecutados en la promoción de viviendas de la calle Gabilondo.</p>
<p><b>SEGUNDO.-</b> Admitida a trámite la demanda, se emplazó a la demandada para que la contestase en el plazo de veinte días, lo que hizo en tiempo y forma, oponiéndose a la pretensión actora por entender que los trabajos adolecían de defectos de ejecución que justificaban la retención del pago, y alegando además que parte de las unidades facturadas nunca llegaron a instalarse en la obra.</p>
<p><b>TERCERO.-</b> Convocadas las partes a la audiencia previa, se ratificaron en sus escritos, fijaron los hechos controvertidos y propusieron prueba, que fue admitida en su totalidad. El juicio se celebró el día ocho de abril, con la práctica de la documental, el interrogatorio de los legales representantes de ambas mercantiles, la testifical del jefe de obra y la pericial de un arquitecto técnico designado judicialmente, quedando los autos vistos para sentencia tras el trámite de conclusiones.</p>
<h2>HECHOS PROBADOS</h2>
<p><b>PRIMERO.-</b> Consta acreditado que entre las partes se concertó en marzo de dos mil veinticuatro un contrato de ejecución de obra por el que la actora se obligó a fabricar e instalar las barandillas, celosías y puertas de garaje de la promoción, por un precio cerrado de noventa y dos mil euros, pagadero mediante certificaciones mensuales de obra ejecutada.</p>
<p><b>SEGUNDO.-</b> La demandada abonó las cinco primeras certificaciones y dejó impagadas las tres últimas, emitidas en septiembre, octubre y noviembre, por un importe conjunto de cuarenta y ocho mil trescientos cincuenta euros, sin formular reparo alguno a su contenido hasta la recepción del primer requerimiento de pago, remitido por conducto notarial el quince de enero.</p>
<p><b>TERCERO.-</b> El perito judicial constató en su visita a la obra que las barandillas y celosías están instaladas conforme al proyecto, y que los únicos defectos apreciables consisten en pequeñas deficiencias de acabado en la pintura de dos puertas de garaje, cuya reparación valora en seiscientos ochenta euros.</p>
<h2>FUNDAMENTOS DE DERECHO</h2>
<p><b>PRIMERO.-</b> La acción ejercitada es la de cumplimiento del contrato de obra, regulado en los artículos 1.544 y 1.588 y siguientes del Código Civil, conforme a los cuales el comitente está obligado a pagar el precio de la obra en los términos pactados, una vez ejecutada y entregada conforme a lo convenido. Corresponde a la actora la prueba de la ejecución de los trabajos y a la demandada la de los hechos impeditivos o extintivos que alega, con arreglo al artículo 217 de la Ley de Enjuiciamiento Civil.</p>
<p><b>SEGUNDO.-</b> La prueba practicada, y en particular el informe pericial, cuyas conclusiones no han sido desvirtuadas por ninguna otra prueba de igual rigor técnico, acredita que los trabajos facturados fueron íntegramente ejecutados. Las deficiencias observadas son de escasa entidad y no impiden el uso de los elementos instalados, por lo que no justifican la retención de la totalidad del precio, sin perjuicio de que su importe deba deducirse de la cantidad reclamada por aplicación de la doctrina del cumplimiento defectuoso. La excepción de contrato no cumplido solo puede oponerse frente a incumplimientos esenciales, que frustren el fin del contrato, y no frente a meras irregularidades de acabado que pueden subsanarse con un coste reducido.</p>
<p><b>TERCERO.-</b> En consecuencia, procede estimar sustancialmente la demanda, con la deducción de seiscientos ochenta euros correspondiente a la reparación de las puertas, y condenar a la demandada al pago de los intereses moratorios desde la fecha del requerimiento, conforme a los artículos 1.100 y 1.108 del Código Civil, y de los previstos en el artículo 576 de la Ley de Enjuiciamiento Civil desde la fecha de esta resolución.</p>
<p><b>CUARTO.-</b> La demandada invoca también la falta de instalación de parte de las unidades facturadas, pero no ha identificado cuáles serían, y el jefe de obra reconoció en el acto del juicio que todas las puertas de garaje estaban colocadas y en funcionamiento cuando se entregaron las viviendas a sus compradores, lo que priva de fundamento a esa alegación.</p>
<p><b>QUINTO.-</b> Dada la estimación sustancial de la demanda, las costas se imponen a la parte demandada conforme al artículo 394 de la Ley de Enjuiciamiento Civil, al no apreciarse dudas de hecho o de derecho que justifiquen otro pronunciamiento.</p>
<p>Vistos los preceptos citados y demás de general y pertinente aplicación,</p>
<h2>FALLO</h2>
<p>Que debo estimar y estimo sustancialmente la demanda interpuesta por TALLERES DUERO S.L. contra CONSTRUCCIONES ESGUEVA S.A., y condeno a la demandada a abonar a la actora la cantidad de cuarenta y siete mil seiscientos setenta euros (47.670,00 €), más los intereses legales desde el quince de enero de dos mil veinticinco, incrementados en dos puntos desde la fecha de esta sentencia, con expresa imposición de costas a la parte demandada.</p>
<p>Contra esta sentencia cabe interponer recurso de apelación ante la Audiencia Provincial de Valladolid en el plazo de veinte días desde su notificación, previa constitución del depósito de cincuenta euros en la cuenta de consignaciones del juzgado.</p>
<p>Así por esta mi sentencia, lo pronuncio, mando y firmo.</p>
</body></html>)";
}

namespace {

// One entry for each table row, in print order. Shares and percentages are kept as text in Spanish
// notation, with a point for thousands and a comma for decimals, and are printed as they stand;
// nothing is computed from them. In every row 300 shares stand for 1 percent, so 1.200 goes with
// 4,00 % and 450 with 1,50 %. The chairman and the secretary named in the text after the table are
// entries here too, so renaming one means changing both places.
const std::vector<MinutesPartner> partners = {
    {"Adolfo Berrocal Nieto", "1.200", "4,00 %"},           {"Alicia Carrasco Prieto", "900", "3,00 %"},
    {"Benito Cuesta Alonso", "1.500", "5,00 %"},            {"Carmen Delgado Ruiz", "600", "2,00 %"},
    {"Clemente Escudero Vidal", "750", "2,50 %"},           {"Dolores Fraile Campos", "1.050", "3,50 %"},
    {"Eduardo Galindo Mora", "2.400", "8,00 %"},            {"Elvira Herrero Sastre", "450", "1,50 %"},
    {"Fermín Iglesias Polo", "1.350", "4,50 %"},            {"Gloria Jiménez Cano", "300", "1,00 %"},
    {"Horacio Lázaro Bravo", "1.800", "6,00 %"},            {"Inmaculada Marcos Gil", "600", "2,00 %"},
    {"Jacinto Navarro Peña", "900", "3,00 %"},              {"Leonor Olmedo Rubio", "1.200", "4,00 %"},
    {"Marcelino Pardo Soto", "450", "1,50 %"},              {"Nieves Quintana Lobo", "750", "2,50 %"},
    {"Octavio Ramos Vega", "1.650", "5,50 %"},              {"Purificación Sanz Toro", "300", "1,00 %"},
    {"Quintín Tejedor Ávila", "1.050", "3,50 %"},           {"Remedios Urbano Pastor", "600", "2,00 %"},
    {"Saturnino Valero Cid", "2.100", "7,00 %"},            {"Teresa Villar Ocaña", "450", "1,50 %"},
    {"Ulises Zamora Benito", "900", "3,00 %"},              {"Valentina Abad Losa", "750", "2,50 %"},
    {"Wenceslao Barrio Ruano", "600", "2,00 %"},            {"Ximena Cordero Hoyos", "1.200", "4,00 %"},
    {"Yolanda Durán Mesa", "1.500", "5,00 %"},              {"Zacarías Esteban Roca", "450", "1,50 %"},
    {"Aurora Fuentes Salas", "1.050", "3,50 %"},            {"Baltasar Gómez Ariza", "1.350", "4,50 %"},
};

} // namespace

// Hands out a reference to the list the builder reads, so a check against the table compares with
// the same entries in the same order. The list is built during start-up, so this must not be
// called while another file's global objects are being initialised.
const std::vector<MinutesPartner>& minutesPartners() { return partners; }

// Builds the table rows first and then sets them between the two halves of the fixed text. The
// table cannot fit on one A5 page: thirty rows of at least 12.42 + 3 = 15.42 points take about 463
// points, the eight second lines add about 99, and the page offers 176 mm, or about 499 points. It
// therefore breaks across pages, and the browser repeats the thead row at the top of each part.
std::string minutesHtml()
{
    std::string rows;
    for (std::size_t i = 0; i < partners.size(); ++i) {
        // Names and figures go into the markup without escaping, so an entry must not contain < or
        // &.
        const MinutesPartner& p = partners[i];
        // Some partners attend through a representative, named under them.
        const std::string represented =
            i % 4 == 1 ? std::string("<br><span class=\"rep\">representado por ") + partners[i - 1].name + "</span>" : "";
        rows += std::string("<tr><td>") + p.name + represented + "</td><td class=\"n\">" + p.shares +
                "</td><td class=\"n\">" + p.percentage + "</td></tr>\n";
    }
    // The name cell of a represented partner has two lines, so the cells are aligned to the top to
    // keep the figures level with the partner's name and not between the two lines. The agenda
    // items further down are bold paragraphs that open with an ordinal, not headings, and one
    // sentence above them uses the same ordinal as an ordinary word. The 21,400 set aside is a
    // tenth of the 214,000 profit.
    return std::string(R"(<!doctype html><html lang="es"><head><meta charset="utf-8">)") + style + R"(<style>
table { border-collapse: collapse; width: 100%; margin: 4pt 0 8pt 0; }
th, td { border: 0.5pt solid #444; padding: 1.5pt 5pt; font-size: 9pt; text-align: left; }
td.n, th.n { text-align: right; vertical-align: top; }
td { vertical-align: top; }
.rep { font-size: 8pt; font-style: italic; }
</style></head><body>
<h1>ACTA DE LA JUNTA GENERAL ORDINARIA DE SOCIOS DE CONSERVAS DEL ÓRBIGO, S.L.</h1>
<p>En León, en el domicilio social sito en la avenida de Asturias 42, siendo las diecisiete horas del día veintiséis de junio de dos mil veinticinco, se reúne en primera convocatoria la Junta General Ordinaria de Socios, convocada por el órgano de administración mediante carta certificada remitida a cada socio con la antelación legal.</p>
<p>Asisten, presentes o representados, los socios que se relacionan a continuación, titulares en conjunto del cien por cien del capital social:</p>
<table>
<thead><tr><th>Socio</th><th class="n">Participaciones</th><th class="n">% del capital</th></tr></thead>
<tbody>
)" + rows + R"(</tbody>
</table>
<p>Actúa como Presidente don Eduardo Galindo Mora y como Secretario don Saturnino Valero Cid, que lo son del órgano de administración. Primero, el Presidente declara válidamente constituida la Junta y, en segundo lugar, da lectura al orden del día, que es aceptado por unanimidad.</p>
<p><b>Primero.- Aprobación de las cuentas anuales del ejercicio 2024.</b></p>
<p>Se aprueban por unanimidad el balance, la cuenta de pérdidas y ganancias, el estado de cambios en el patrimonio neto y la memoria del ejercicio cerrado a treinta y uno de diciembre, que arrojan un beneficio después de impuestos de doscientos catorce mil euros.</p>
<p><b>Segundo.- Aplicación del resultado.</b></p>
<p>Se acuerda destinar veintiún mil cuatrocientos euros a la reserva legal y el resto a dividendos, que se abonarán a los socios en proporción a sus participaciones antes del treinta de septiembre.</p>
<p><b>Tercero.- Nombramiento de auditor de cuentas para los ejercicios 2025, 2026 y 2027.</b></p>
<p>Se nombra auditor a la firma Revisores del Bernesga S.L.P., inscrita en el Registro Oficial de Auditores de Cuentas, que acepta el cargo mediante carta incorporada al libro de actas.</p>
<p><b>Cuarto.- Ruegos y preguntas.</b></p>
<p>No se formulan ruegos ni preguntas. Y no habiendo más asuntos que tratar, se levanta la sesión, de la que se extiende la presente acta, que es leída y aprobada por unanimidad al término de la reunión.</p>
<p class="tabbed">EL SECRETARIO				VISTO BUENO, EL PRESIDENTE</p>
</body></html>)";
}

// A confidentiality agreement in English whose h3 headings open with an ordinal word, while its
// subclauses are numbered with digits, so the first heading governs 1.1 and 1.2. The link between
// the two numberings exists only in the typed text and has to be kept by hand.
std::string ndaHtml()
{
    // The extra rule repeats the shared h3 values and adds the width. At 62 percent of 120 mm a
    // heading gets 74.4 mm, so the longer ones run over more than one line while the paragraphs
    // keep the full width. Without the width a long heading would take fewer lines.
    return std::string(R"(<!doctype html><html lang="en"><head><meta charset="utf-8">)") + style + R"(<style>
h3 { font-size: 10pt; margin: 8pt 0 3pt 0; width: 62%; }
</style></head><body>
<h1>MUTUAL NON-DISCLOSURE AGREEMENT</h1>
<p>This Agreement is made on 12 February 2025 between NORTHWIND ROBOTICS LIMITED, a company registered in Scotland under number SC612345, whose registered office is at 40 Albyn Place, Aberdeen AB10 1YN, and CALDER MEDICAL DEVICES PLC, a company registered in England under number 09876123, whose registered office is at 2 Wharf Street, Leeds LS2 7EQ.</p>
<p>WHEREAS the parties wish to explore a possible collaboration in the design of surgical robotic arms and, for that purpose, expect to disclose to each other information of a confidential nature, the parties agree as follows:</p>
<h3>FIRST.- PURPOSE OF THE DISCLOSURE AND PERMITTED USE OF THE INFORMATION</h3>
<p>1.1 Each party may disclose Confidential Information to the other solely for the purpose of evaluating the proposed collaboration (the "Purpose").</p>
<p>1.2 The recipient shall use the Confidential Information only for the Purpose and for no other reason whatsoever.</p>
<h3>SECOND.- CONFIDENTIAL INFORMATION</h3>
<p>2.1 "Confidential Information" means all technical drawings, source code, test results, pricing and business plans disclosed by either party, whether orally, in writing or by demonstration, and whether or not marked as confidential.</p>
<p>2.2 Confidential Information does not include information which is or becomes generally available to the public other than through a breach of this Agreement, or which the recipient can show was lawfully in its possession before the disclosure.</p>
<h3>THIRD.- OBLIGATIONS OF THE RECIPIENT</h3>
<p>3.1 The recipient shall keep the Confidential Information secret and shall not disclose it to any third party without the prior written consent of the discloser.</p>
<p>3.2 The recipient may disclose Confidential Information to its employees, officers and professional advisers who need to know it for the Purpose, provided that it informs them of its confidential nature and ensures that they comply with this Agreement as if they were parties to it.</p>
<p>3.3 The recipient shall protect the Confidential Information with at least the same degree of care that it uses for its own information of a similar nature, and never with less than reasonable care, and shall notify the discloser at once upon becoming aware of any unauthorised use or disclosure, cooperating fully with the discloser to regain possession of the information and to prevent any further unauthorised use.</p>
<p>3.4 Where the recipient is required by law, by a court or by a regulatory authority to disclose any Confidential Information, it shall give the discloser as much notice as is lawful and practicable, so that the discloser may seek a protective order, and shall disclose only that part which it is legally bound to disclose.</p>
<h3>FOURTH.- RETURN OF MATERIALS</h3>
<p>4.1 On written request, the recipient shall promptly return or destroy all documents and copies containing Confidential Information, and shall confirm in writing that it has done so.</p>
<h3>FIFTH.- TERM</h3>
<p>5.1 The obligations in this Agreement shall last for five years from the date of this Agreement, whether or not the collaboration goes ahead.</p>
<h3>SIXTH.- GOVERNING LAW AND JURISDICTION</h3>
<p>6.1 This Agreement shall be governed by the law of England and Wales, and the courts of England shall have sole jurisdiction over any dispute arising from it.</p>
<p class="tabbed">For Northwind Robotics Limited			For Calder Medical Devices plc</p>
</body></html>)";
}

namespace {

// One clause per entry, with its heading and paragraphs, in each language.
struct Clause {
    // Points to a string literal, which lives as long as the program, so copying a Clause copies
    // no text and leaves nothing to free. A pointer into a temporary string would not do here.
    const char* heading;
    std::vector<const char*> paragraphs;
};

// The Spanish column. It has seven clauses in the same order as the English list, with the same
// number of paragraphs in each: two, except for the last, which has one. Nothing in the code
// checks this pairing, so a clause added on one side has to be added on the other by hand.
const std::vector<Clause>& leftClauses()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Neighbouring literals without a comma between them are joined into one paragraph.
    // Each piece therefore ends in a space where the sentence goes on, and a lost comma would
    // silently merge two paragraphs into one.
    static const std::vector<Clause> clauses = {
        {"CLÁUSULA PRIMERA. OBJETO",
         {"La sociedad proveedora prestará a la cliente los servicios de mantenimiento preventivo y correctivo de "
          "las instalaciones frigoríficas de sus almacenes, conforme al anexo técnico firmado por ambas partes.",
          "Los trabajos se ejecutarán por personal cualificado, provisto de los equipos de protección exigidos por "
          "la normativa vigente, y se documentarán mediante partes firmados por el responsable del almacén."}},
        {"CLÁUSULA SEGUNDA. CONFIDENCIALIDAD DE LA INFORMACIÓN TÉCNICA Y COMERCIAL",
         {"Cada parte guardará reserva sobre la información técnica, comercial o financiera que reciba de la otra con "
          "ocasión del contrato, y solo la revelará a sus empleados y asesores que necesiten conocerla.",
          "La obligación de reserva subsistirá durante cinco años desde la terminación del contrato, cualquiera "
          "que sea su causa, salvo respecto de la información que llegue a ser pública sin culpa de la receptora."}},
        {"CLÁUSULA TERCERA. PRECIO Y FORMA DE PAGO",
         {"La cliente abonará una cuota trimestral de cuatro mil doscientos euros, más el impuesto correspondiente, "
          "dentro de los treinta días siguientes a la recepción de la factura.",
          "Las reparaciones no incluidas en el mantenimiento se presupuestarán por separado y requerirán la "
          "aceptación previa y escrita de la cliente antes de su ejecución."}},
        {"CLÁUSULA CUARTA. RESOLUCIÓN ANTICIPADA DEL CONTRATO POR INCUMPLIMIENTO",
         {"Cualquiera de las partes podrá resolver el contrato cuando la otra incumpla gravemente sus obligaciones y "
          "no subsane el incumplimiento dentro de los quince días siguientes al requerimiento fehaciente.",
          "La resolución no perjudicará la reclamación de los daños y perjuicios causados ni el cobro de los "
          "servicios efectivamente prestados hasta la fecha."}},
        {"CLÁUSULA QUINTA. SEGUROS",
         {"La proveedora mantendrá vigente durante todo el contrato una póliza de responsabilidad civil con una "
          "suma asegurada no inferior a seiscientos mil euros por siniestro, y acreditará su pago cuando la "
          "cliente lo solicite.",
          "La falta de acreditación del seguro dentro de los diez días siguientes a la solicitud facultará a la "
          "cliente para suspender los pagos pendientes hasta que la proveedora subsane la omisión."}},
        {"CLÁUSULA SEXTA. NOTIFICACIONES",
         {"Las comunicaciones entre las partes se harán por escrito, mediante correo certificado o burofax dirigido "
          "a los domicilios que figuran en el encabezamiento, salvo que una de ellas comunique otro distinto.",
          "Surtirán efecto desde su recepción, o desde el segundo intento de entrega cuando la destinataria las "
          "rehúse o no las recoja en la oficina de correos."}},
        {"CLÁUSULA SÉPTIMA. LEY APLICABLE",
         {"El contrato se rige por la legislación española y cualquier controversia se someterá a los juzgados de "
          "la ciudad de Santander."}},
    };
    return clauses;
}

// The English column. Its lengths differ from the Spanish on purpose of layout only in the sense
// that each side wraps by itself: the second and fourth headings are long in Spanish and short in
// English, the third is long in English. The same clause can thus begin at a different height in
// each column.
const std::vector<Clause>& rightClauses()
{
    static const std::vector<Clause> clauses = {
        {"CLAUSE 1. PURPOSE",
         {"The supplier shall provide the customer with preventive and corrective maintenance of the refrigeration "
          "equipment of its warehouses, as described in the technical schedule signed by both parties.",
          "Work shall be carried out by qualified staff wearing the protective gear required by current rules, and "
          "shall be recorded in worksheets signed by the warehouse manager."}},
        {"CLAUSE 2. CONFIDENTIALITY",
         {"Each party shall keep secret any technical, commercial or financial knowledge received from the other "
          "under this agreement, disclosing it only to employees and advisers who need to know it.",
          "This duty shall survive for five years after termination, whatever the reason, except for knowledge "
          "that becomes public through no fault of the recipient."}},
        {"CLAUSE 3. FEES AND PAYMENT TERMS AGREED BETWEEN THE PARTIES FOR THE WHOLE TERM",
         {"The customer shall pay a quarterly fee of four thousand two hundred euros, plus applicable tax, within "
          "thirty days after receiving each invoice.",
          "Repairs outside routine maintenance shall be quoted separately and require the customer's prior written "
          "approval before being carried out."}},
        {"CLAUSE 4. EARLY TERMINATION",
         {"Either party may terminate this agreement whenever the other seriously breaches its duties and fails to "
          "remedy such breach within fifteen days after receiving formal notice.",
          "Termination shall not prejudice claims for damages nor payment for services actually rendered up to that "
          "date."}},
        {"CLAUSE 5. INSURANCE",
         {"Throughout the term the supplier shall hold liability insurance with cover of no less than six hundred "
          "thousand euros per occurrence, and shall show proof of payment whenever the customer asks for it.",
          "Should such proof not be shown within ten days after being requested, the customer may withhold "
          "outstanding payments until the supplier cures the omission. Any change of insurer or of the insured "
          "amount shall be reported to the customer without delay, together with a copy of the new policy."}},
        {"CLAUSE 6. NOTICES",
         {"All notices between the parties shall be given in writing, by registered mail or courier addressed to "
          "the domiciles stated above, unless either party designates another address.",
          "Notices shall take effect upon receipt, or upon the second delivery attempt whenever the addressee "
          "refuses them or fails to collect them from the post office."}},
        {"CLAUSE 7. GOVERNING LAW",
         {"This agreement is governed by Spanish law and any dispute shall be brought before the courts of the city "
          "of Santander."}},
    };
    return clauses;
}

// Flattens a column into reading order, each heading followed by its paragraphs, without markup.
// Either list gives 7 + 13 = 20 entries: entry 0 is the first heading, 1 and 2 are its paragraphs,
// and 3 is the second heading. An entry is a whole paragraph, so text taken from a page has to
// have its line breaks joined before the two can be equal.
std::vector<std::string> columnText(const std::vector<Clause>& clauses)
{
    std::vector<std::string> out;
    for (const Clause& c : clauses) {
        // The page style sets h3 in capitals. The headings are already typed in capitals, so this
        // text matches the printed one; a heading in mixed case would be returned here as typed
        // but printed in capitals.
        out.push_back(c.heading);
        for (const char* p : c.paragraphs)
            out.push_back(p);
    }
    return out;
}

// Walks the clauses in the same order as columnText, so the markup and the expected text cannot
// fall out of step. Texts are inserted without escaping, which means that a clause must not
// contain < or &.
std::string columnHtml(const std::vector<Clause>& clauses)
{
    std::string html;
    for (const Clause& c : clauses) {
        html += std::string("<h3>") + c.heading + "</h3>\n";
        for (const char* p : c.paragraphs)
            html += std::string("<p>") + p + "</p>\n";
    }
    return html;
}

} // namespace

std::vector<std::string> bilingualLeftColumnText() { return columnText(leftClauses()); }
std::vector<std::string> bilingualRightColumnText() { return columnText(rightClauses()); }
// Used both as the expected footer and as the CSS content value of the page, between double
// quotes. An apostrophe is fine there, but a double quote or a backslash would change the rule.
std::string bilingualFooterText() { return "Santander · Ejemplar para la cliente · Customer's copy"; }

// A two-column agreement on A4 with a footer in the bottom margin box. The grid has just two
// cells, each holding a whole column, so clauses are not lined up with their translations and each
// language flows down at its own pace. In the source all of the Spanish text comes before the
// English. The width left for text is 210 - 17 - 17 = 176 mm, and less the 8 mm gap that gives 84
// mm for each column.
std::string bilingualHtml()
{
    // Uses its own style in place of the shared one. The literal is split inside the CSS content
    // value so that the footer text lands between its quotes: the opening quote ends the first
    // piece and the closing quote starts the next.
    return std::string(R"(<!doctype html><html lang="es"><head><meta charset="utf-8"><style>
@page { size: A4; margin: 18mm 17mm 24mm 17mm;
        @bottom-center { content: ")") + bilingualFooterText() + R"("; font-family: "Liberation Serif", serif;
                         font-size: 8.5pt; border-top: 0.5pt solid #555; } }
body { font-family: "Liberation Serif", serif; font-size: 10.5pt; line-height: 1.35; margin: 0; }
.cols { display: grid; grid-template-columns: 1fr 1fr; column-gap: 8mm; }
p { text-align: justify; margin: 0 0 6pt 0; }
h1 { font-size: 12pt; text-align: center; margin: 0 0 12pt 0; }
h3 { font-size: 10.5pt; margin: 9pt 0 4pt 0; text-transform: uppercase; }
</style></head><body>
<h1>ACUERDO DE MANTENIMIENTO · MAINTENANCE AGREEMENT</h1>
<div class="cols"><div>
)" + columnHtml(leftClauses()) + "</div><div>\n" + columnHtml(rightClauses()) + R"(</div></div>
</body></html>)";
}

} // namespace quillstone::test
